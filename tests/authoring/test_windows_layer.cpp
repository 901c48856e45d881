// The stand-in window layer: dialogs from registered resources, per-thread
// queues, dispatch, destruction, rectangles, module handles and loop hooks.
// Runs without a display (records only) and under an X server (native
// windows), registered once for each.

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "windows.h"

// After the test framework: X's macros (None, Bool) would rename its names.
#include <X11/Xlib.h>

namespace {

// The host control, id 21011, covers the whole 640 by 360 dialog-unit area. Control 7 sits at 8,16
// with size 40 by 24. Tests look both up by id.
const KORVA_DIALOG_ITEM kItems[] = {
    {0, 0, WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, 21011, KORVA_DIALOG_CLASS_STATIC, L""},
    {0, 0, WS_CHILD | WS_VISIBLE, 8, 16, 40, 24, 7, KORVA_DIALOG_CLASS_STATIC, L""},
};
// DS_SETFONT with an 8-point font and two items. All sizes are in dialog units, which
// ControlsRectanglesAndParents converts to pixels.
const KORVA_DIALOG_TEMPLATE kDialog = {0,  0,  WS_CHILD | WS_CLIPCHILDREN | DS_SETFONT | DS_FIXEDSYS,
                                       0,  0,  640, 360, L"", L"", L"", 8, 0, 0, 0, L"MS Shell Dlg",
                                       2,  kItems};
// The key under which SetUp registers kDialog. MissingResourcesAndForeignModules tries other ids
// and languages against it.
const WORD kId = 104;
const WORD kLang = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// One call of a dialog procedure, as recordingProc saw it.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Per-thread sink: recordingProc appends only when the calling thread has set it. A window on
// another thread therefore records into that thread's vector, or nowhere.
thread_local std::vector<Seen>* t_seen = nullptr;

// On WM_INITDIALOG it posts 0x2615 to its own window, and it returns TRUE only for WM_INITDIALOG.
// The tests then check that the posted message is queued and is not handled during creation.
INT_PTR recordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (t_seen)
        t_seen->push_back(Seen{w, m, wp, lp});
    if (m == WM_INITDIALOG)
        PostMessageW(w, 0x2615, 0, 0); // as a plug-in does: handled after init
    return m == WM_INITDIALOG ? TRUE : FALSE;
}

// Gets the module that contains kDialog, without changing the refcount.
// KorvaRegisterDialogResource is given that same address, so creating the dialog from this handle
// finds the registered template.
HMODULE thisModule()
{
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&kDialog), &m);
    return m;
}

// Dispatches everything queued for the calling thread and returns how many messages there were.
// Tests use the count to check exactly what was queued.
int pump()
{
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        ++n;
    }
    return n;
}

class WindowLayer : public ::testing::Test {
protected:
    // SetUp registers the resource and points t_seen at this fixture's vector. TearDown pumps
    // first, so that leftover messages are dispatched while t_seen still points at a live vector,
    // and only then clears it and unregisters.
    void SetUp() override
    {
        ASSERT_TRUE(KorvaRegisterDialogResource(&kDialog, kId, kLang, &kDialog));
        t_seen = &seen;
    }
    void TearDown() override
    {
        pump();
        t_seen = nullptr;
        KorvaUnregisterDialogResource(&kDialog, kId, kLang);
    }
    // The creation parameter 1234 must come back as WM_INITDIALOG's lParam.
    HWND open() { return CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(kId), nullptr, &recordingProc, 1234); }

    std::vector<Seen> seen;
};

TEST_F(WindowLayer, DialogFromResourceGetsInitThenItsPostedMessage)
{
    HWND d = open();
    ASSERT_NE(d, nullptr);
    // WM_INITDIALOG is sent before CreateDialogParamW returns, with the first
    // control and the creation parameter; the posted message waits.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_INITDIALOG);
    EXPECT_EQ(seen[0].lParam, 1234);
    EXPECT_EQ(reinterpret_cast<HWND>(seen[0].wParam), GetDlgItem(d, 21011));

    MSG peeked;
    // A PM_NOREMOVE peek sees the posted message without taking it, so the pump that follows still
    // dispatches exactly one.
    ASSERT_TRUE(PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(peeked.message, 0x2615u);
    EXPECT_EQ(pump(), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].window, d);
    EXPECT_EQ(seen[1].message, 0x2615u);
    EXPECT_EQ(pump(), 0);
    EXPECT_TRUE(DestroyWindow(d));
}

TEST_F(WindowLayer, ControlsRectanglesAndParents)
{
    HWND d = open();
    ASSERT_NE(d, nullptr);
    HWND host = GetDlgItem(d, 21011);
    HWND small = GetDlgItem(d, 7);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(GetDlgItem(d, 99), nullptr);
    EXPECT_EQ(GetDlgItem(nullptr, 21011), nullptr);
    EXPECT_EQ(GetParent(host), d);

    // Dialog units of the 8-point dialog font: 6/4 pixels across, 13/8 down.
    RECT r;
    ASSERT_TRUE(GetWindowRect(host, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Dialog units scale by 6/4 across and 13/8 down: 640·6/4 = 960 and 360·13/8 = 585.
    EXPECT_EQ(r.right, 960);
    EXPECT_EQ(r.bottom, 585);
    ASSERT_TRUE(GetWindowRect(small, &r));
    // The window rectangle runs from 8·6/4 = 12 and 16·13/8 = 26 to (8+40)·6/4 = 72 and
    // (16+24)·13/8 = 65.
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 72);
    EXPECT_EQ(r.bottom, 65);
    ASSERT_TRUE(GetClientRect(small, &r));
    // The client rectangle is 40·6/4 = 60 wide and 24·13/8 = 39 high.
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom, 39);
    EXPECT_FALSE(GetWindowRect(host, nullptr));

    // Controls become native windows only when the layer has a display. Without one,
    // KorvaNativeWindow gives 0 and only the recorded geometry is checked.
    if (Display* x = static_cast<Display*>(KorvaDisplay())) {
        // Realised: the handle is the native window, a child of the dialog's.
        EXPECT_EQ(KorvaNativeWindow(host), reinterpret_cast<std::uintptr_t>(host));
        ::Window root, parent;
        ::Window* children = nullptr;
        unsigned count = 0;
        // XQueryTree allocates the list of children, which is freed unused; only the parent is
        // compared.
        ASSERT_TRUE(XQueryTree(x, KorvaNativeWindow(host), &root, &parent, &children, &count));
        if (children)
            XFree(children);
        EXPECT_EQ(parent, KorvaNativeWindow(d));
        int gx, gy;
        unsigned w, h, border, depth;
        ASSERT_TRUE(XGetGeometry(x, KorvaNativeWindow(host), &root, &gx, &gy, &w, &h, &border, &depth));
        EXPECT_EQ(w, 960u);
        EXPECT_EQ(h, 585u);
    } else {
        EXPECT_EQ(KorvaNativeWindow(host), 0u);
    }
    EXPECT_TRUE(DestroyWindow(d));
}

TEST_F(WindowLayer, DestroySendsDestroyAndDiscardsQueuedMessages)
{
    HWND d = open();
    ASSERT_NE(d, nullptr);
    HWND host = GetDlgItem(d, 21011);
    // A message is posted just before the destroy. WM_DESTROY is delivered during DestroyWindow as
    // seen[1], and both the queued 0x2615 and this message are dropped with the window.
    EXPECT_TRUE(PostMessageW(d, WM_USER + 1, 0, 0));
    EXPECT_TRUE(DestroyWindow(d));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, WM_DESTROY);
    EXPECT_EQ(pump(), 0); // the open message and WM_USER + 1 went with the window
    EXPECT_FALSE(IsWindow(d));
    EXPECT_FALSE(IsWindow(host));
    // Once the dialog is destroyed, its handle fails for posting, a second destroy and control
    // lookup.
    EXPECT_FALSE(PostMessageW(d, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(d));
    EXPECT_EQ(GetDlgItem(d, 21011), nullptr);
}

// What a GUI framework's client inside a dialog sees of a destruction.
struct FocusWatch {
    // A separate X connection of its own, as a framework inside the dialog would hold.
    Display* client = nullptr;
    ::Window focusable = 0;
    bool heardLoss = false; // a FocusOut reached the client through its loop hook
    bool lossHeardAtDestroy = false;
    bool focusKeptAtDestroy = false; // its window still had the focus at WM_DESTROY
};
// Read by hearFocusEvents and focusCheckingProc. It is null outside the focus test, so both do
// nothing.
thread_local FocusWatch* t_watch = nullptr;

// Drains every event pending on the client connection and flags a FocusOut on the watched window.
// As a loop hook, it is expected to have run by the time WM_DESTROY arrives in the case where the
// window sits inside the dialog.
void hearFocusEvents(void*)
{
    if (!t_watch)
        return;
    while (XPending(t_watch->client)) {
        XEvent e;
        XNextEvent(t_watch->client, &e);
        if (e.type == FocusOut && e.xfocus.window == t_watch->focusable)
            t_watch->heardLoss = true;
    }
}

// At WM_DESTROY it takes a snapshot of where the focus is and whether the loss was heard. The
// test's expectations read these snapshots after DestroyWindow returns.
INT_PTR focusCheckingProc(HWND, UINT m, WPARAM, LPARAM)
{
    if (m == WM_DESTROY && t_watch) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(t_watch->client, &focus, &revert);
        t_watch->focusKeptAtDestroy = focus == t_watch->focusable;
        t_watch->lossHeardAtDestroy = t_watch->heardLoss;
    }
    return m == WM_INITDIALOG ? TRUE : FALSE;
}

// As on the desktop system, a window that goes loses the keyboard focus
// before WM_DESTROY, and the client whose window inside it had the focus has
// heard so by then; a focus elsewhere stays where it is.
TEST_F(WindowLayer, DestroyTakesTheKeyboardFocusFromTheWindowFirst)
{
    struct Case {
        const char* where;
        bool inside;
    };
    const Case cases[] = {{"a window inside the dialog's control", true}, {"a window of its own", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        HWND d = CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(kId), nullptr, &focusCheckingProc, 0);
        ASSERT_NE(d, nullptr);
        const unsigned long host = KorvaNativeWindow(GetDlgItem(d, 21011));
        // Without a display the host control has no native window to parent into. The dialog is
        // destroyed before skipping so that nothing outlives the test.
        if (host == 0) {
            DestroyWindow(d);
            GTEST_SKIP() << "needs an X display";
        }
        ShowWindow(d, SW_SHOW);
        FocusWatch watch;
        watch.client = XOpenDisplay(nullptr);
        ASSERT_NE(watch.client, nullptr);
        // Inside case: a child of the dialog's host control. Outside case: a top-level window
        // under the root.
        const ::Window parent = c.inside ? host : DefaultRootWindow(watch.client);
        watch.focusable = XCreateSimpleWindow(watch.client, parent, 0, 0, 20, 20, 0, 0, 0);
        XSelectInput(watch.client, watch.focusable, FocusChangeMask);
        XMapWindow(watch.client, watch.focusable);
        // Each XSync makes the server apply the map, and then the focus change, before the next
        // step depends on it.
        XSync(watch.client, False);
        XSetInputFocus(watch.client, watch.focusable, RevertToParent, CurrentTime);
        XSync(watch.client, False);
        t_watch = &watch;
        // Consumes the FocusIn that XSetInputFocus queued, so only later events remain pending
        // when the hook runs.
        hearFocusEvents(nullptr); // the FocusIn
        ASSERT_TRUE(KorvaAddMessageLoopHook(&hearFocusEvents, nullptr));

        EXPECT_TRUE(DestroyWindow(d));
        EXPECT_EQ(watch.focusKeptAtDestroy, !c.inside);
        EXPECT_EQ(watch.lossHeardAtDestroy, c.inside);

        // The hook is removed and t_watch cleared before watch leaves scope. Anything that runs
        // later then never touches the dead object.
        EXPECT_TRUE(KorvaRemoveMessageLoopHook(&hearFocusEvents, nullptr));
        t_watch = nullptr;
        XDestroyWindow(watch.client, watch.focusable);
        XCloseDisplay(watch.client);
    }
}

TEST_F(WindowLayer, MessagesGoToTheQueueOfTheWindowsThread)
{
    HWND d = open();
    ASSERT_NE(d, nullptr);
    pump();
    seen.clear();
    // A message posted from another thread goes to the queue of d's owner, this thread. Only this
    // thread's pump below delivers it.
    std::thread poster([d] { EXPECT_TRUE(PostMessageW(d, WM_USER + 2, 5, 6)); });
    poster.join();

    // Another thread's window: its messages never reach this thread.
    std::atomic<HWND> other{nullptr};
    std::atomic<int> otherSeen{0};
    // t_seen is thread_local, so the owner thread sets its own sink. Its window's messages are
    // created, pumped and destroyed on that thread.
    std::thread owner([&] {
        std::vector<Seen> mine;
        t_seen = &mine;
        HWND w = CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(kId), nullptr, &recordingProc, 0);
        other = w;
        PostMessageW(w, WM_USER + 3, 0, 0);
        otherSeen = pump();
        DestroyWindow(w);
        t_seen = nullptr;
    });
    owner.join();
    EXPECT_EQ(otherSeen.load(), 2); // its open message and WM_USER + 3

    // Only WM_USER + 2 arrives here; nothing from the other thread's window reached this queue.
    EXPECT_EQ(pump(), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_USER + 2);
    EXPECT_EQ(seen[0].wParam, 5u);
    EXPECT_EQ(seen[0].lParam, 6);
    DestroyWindow(d);
}

TEST_F(WindowLayer, MissingResourcesAndForeignModules)
{
    // Id 105 was never registered. The layer's own module has no resource under kId, even though
    // kId is registered for this module.
    EXPECT_EQ(CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(105), nullptr, &recordingProc, 0), nullptr);
    HMODULE layerModule = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&PostMessageW), &layerModule));
    EXPECT_EQ(CreateDialogParamW(layerModule, MAKEINTRESOURCEW(kId), nullptr, &recordingProc, 0), nullptr);
    EXPECT_EQ(KorvaFindDialogResource(thisModule(), kId, kLang), &kDialog);
    // Language 0 still finds the English entry, but a different specific language id does not.
    EXPECT_EQ(KorvaFindDialogResource(thisModule(), kId, 0), &kDialog);
    EXPECT_EQ(KorvaFindDialogResource(thisModule(), kId, 0x407), nullptr);
    // After this early unregister, creation fails, and TearDown's unregister repeats the call for
    // an entry that is already gone.
    KorvaUnregisterDialogResource(&kDialog, kId, kLang);
    EXPECT_EQ(CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(kId), nullptr, &recordingProc, 0), nullptr);
    // Failed creations never call the dialog procedure.
    EXPECT_TRUE(seen.empty());
}

TEST(WindowLayerModules, HandlesOfProgramAndLibraries)
{
    HMODULE program = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&thisModule), &program));
    // The program's handle, found from a function address inside it, equals the null-name handle.
    // The layer library is a different module that can also be found by its file name.
    EXPECT_EQ(program, GetModuleHandleA(nullptr));
    HMODULE layerModule = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&PostMessageW), &layerModule));
    EXPECT_NE(layerModule, program);
    EXPECT_EQ(GetModuleHandleA("libkorva_windows.so"), layerModule);
    EXPECT_EQ(GetModuleHandleA("no-such-module.so"), nullptr);

    // Starts at 1 so that the test can see the failed lookup reset the output to null. A null
    // output pointer also makes the call fail.
    HMODULE none = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
}

// Counts hook runs. A non-null context makes the hook peek at messages itself.
int g_hookRuns = 0;
void countingHook(void* context)
{
    ++g_hookRuns;
    // A hook that looks for messages itself does not run the hooks again.
    if (context) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    }
}

TEST(WindowLayerHooks, RunOnTheirOwnThreadWhileAdded)
{
    g_hookRuns = 0;
    int token = 0;
    // &token is a non-null context, so the hook peeks too. The count stays at 1 per peek, which
    // shows the hook's own peek did not run the hooks again.
    ASSERT_TRUE(KorvaAddMessageLoopHook(&countingHook, &token));
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(g_hookRuns, 1);
    // A peek on another thread does not run hooks added on this thread.
    std::thread other([&] { PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); });
    other.join();
    EXPECT_EQ(g_hookRuns, 1);

    // GetMessageW serves the hooks while it waits.
    PostQuitMessage(3);
    // While GetMessageW waits, it runs the hooks once, then returns FALSE for WM_QUIT with the
    // exit code 3 in wParam.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(g_hookRuns, 2);

    EXPECT_TRUE(KorvaRemoveMessageLoopHook(&countingHook, &token));
    // A second removal finds nothing. After removal a peek no longer runs the hook, and a null
    // hook cannot be added.
    EXPECT_FALSE(KorvaRemoveMessageLoopHook(&countingHook, &token));
    PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(g_hookRuns, 2);
    EXPECT_FALSE(KorvaAddMessageLoopHook(nullptr, nullptr));
}

} // namespace
