// The stand-in window layer: one registry of windows and one message queue
// per thread, guarded by one lock; native X11 windows when a display opens.

#include "windows.h"

#include <dlfcn.h>
#include <link.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One record per window; the registry in Layer owns it, keyed by its handle, and erases it in
// destroyTreeLocked after its children.
struct Window_ {
    HWND handle = nullptr;
    ::Window native = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;
    // Control identifier that GetDlgItem searches for; dialogs themselves get 0.
    int id = 0;
    DWORD style = 0;
    RECT rect{};     // in the parent's client coordinates (screen for top level)
    // Called synchronously by SendMessageW and DispatchMessageW on the calling thread; null for
    // dialog items, whose messages then return 0.
    DLGPROC proc = nullptr;
    LONG_PTR userData = 0;
    // Thread that created the window; PostMessageW queues to this thread's queue, whatever thread
    // posts.
    std::thread::id owner;
};

struct Hook {
    KORVA_MESSAGE_LOOP_HOOK fn;
    void* context;
};

// A dialog template is found by the pair (module base, id) plus a language, where language 0 in a
// lookup accepts any entry.
struct Resource {
    std::uintptr_t module;
    WORD id;
    WORD language;
    // Stored as a pointer, not copied, so the template must stay alive until it is unregistered.
    const KORVA_DIALOG_TEMPLATE* dialog;
};

struct Layer {
    // Every registry, queue, hook and X call goes through this one lock; the Locked helpers expect
    // the caller to hold it.
    std::recursive_mutex lock;
    // Woken by each post so GetMessageW can stop waiting before its 5 ms timeout.
    std::condition_variable_any posted;
    std::map<HWND, std::unique_ptr<Window_>> windows;
    std::map<std::thread::id, std::deque<MSG>> queues;
    std::map<std::thread::id, std::vector<Hook>> hooks;
    std::vector<Resource> resources;

    bool displayTried = false;
    Display* display = nullptr;
    // Handles without a display count up from here, one per window, so they never repeat within a
    // process.
    std::uintptr_t nextHandle = 0x10000; // made-up handles without a display
};

Layer& layer()
{
    // Never deleted, so layer calls made while other static objects are being destroyed still find
    // a live registry.
    static Layer* s_layer = new Layer; // lives to the end of the process
    return *s_layer;
}

int g_xErrors = 0;

int countXError(Display*, XErrorEvent*)
{
    // Read by KorvaX11ErrorCount; never reset.
    ++g_xErrors;
    return 0;
}

// Set while runHooks is calling hooks on this thread, so a hook that pumps messages does not run
// the hooks again recursively.
thread_local bool t_inHooks = false;

// Atoms that a GUI framework may ask for with "only if it exists"; a bare X
// server without a window manager has none of them, so the layer creates
// them when it opens its display.
const char* const kWindowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
    "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO"};

// Opens the display once, at the first window; without one, windows stay
// records. Called under the lock.
Display* displayLocked(Layer& l)
{
    // The attempt is made only once: if DISPLAY is unset or the open fails, the layer stays
    // without X for the rest of the process.
    if (!l.displayTried) {
        l.displayTried = true;
        const char* name = std::getenv("DISPLAY");
        if (name && *name) {
            // Xlib requires this before any other Xlib call when several threads share the
            // connection.
            XInitThreads();
            l.display = XOpenDisplay(nullptr);
            if (l.display) {
                // An X error must not end the host: count it instead.
                XSetErrorHandler(&countXError);
                for (const char* atom : kWindowManagerAtoms)
                    XInternAtom(l.display, atom, False);
                // Passing False to XInternAtom creates each atom; the sync makes them exist on the
                // server before another client asks for them.
                XSync(l.display, False);
            }
        }
    }
    return l.display;
}

Window_* findLocked(Layer& l, HWND h)
{
    auto it = l.windows.find(h);
    return it != l.windows.end() ? it->second.get() : nullptr;
}

// Dialog units to pixels for the dialog font ("MS Shell Dlg", 8 points) at
// 96 dots per inch: its base units are 6 x 13 pixels.
LONG dialogX(short units)
{
    // Horizontal base unit 6 over 4 dialog units: 100 units give 600 / 4 = 150 pixels, with
    // integer division cutting fractions toward zero.
    return static_cast<LONG>(units) * 6 / 4;
}
LONG dialogY(short units)
{
    // Vertical base unit 13 over 8 dialog units: 100 units give 1300 / 8 = 162 pixels, the half
    // pixel dropped.
    return static_cast<LONG>(units) * 13 / 8;
}

HWND createWindowLocked(Layer& l, HWND parent, DWORD style, int id, const RECT& rect, DLGPROC proc)
{
    std::unique_ptr<Window_> w(new Window_);
    w->parent = parent;
    w->style = style;
    w->id = id;
    w->rect = rect;
    w->proc = proc;
    w->owner = std::this_thread::get_id();

    if (Display* d = displayLocked(l)) {
        // A parent without a native window, or an unknown parent, falls back to the screen's root.
        Window_* p = parent ? findLocked(l, parent) : nullptr;
        ::Window xParent = p ? p->native : DefaultRootWindow(d);
        const int screen = DefaultScreen(d);
        // Clamped to 1 pixel because X refuses a zero width or height; an empty or inverted rect
        // still gets a native window.
        const unsigned width = static_cast<unsigned>(std::max<LONG>(1, rect.right - rect.left));
        const unsigned height = static_cast<unsigned>(std::max<LONG>(1, rect.bottom - rect.top));
        // The system's dialog face colour.
        const unsigned long face = 0xF0F0F0;
        w->native = XCreateSimpleWindow(d, xParent, rect.left, rect.top, width, height, 0,
                                        BlackPixel(d, screen), face);
        if (style & WS_VISIBLE)
            XMapWindow(d, w->native);
        XFlush(d);
        // With a display the handle is the X window id itself, so KorvaNativeWindow and the handle
        // carry the same number.
        w->handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w->native));
    } else {
        w->handle = reinterpret_cast<HWND>(l.nextHandle++);
    }
    HWND h = w->handle;
    // Only a parent present in the registry gets the child in its list; GetDlgItem and
    // destroyTreeLocked both rely on this list.
    if (Window_* p = parent ? findLocked(l, parent) : nullptr)
        p->children.push_back(h);
    l.windows[h] = std::move(w);
    return h;
}

void discardMessagesLocked(Layer& l, HWND h)
{
    for (auto& q : l.queues) {
        std::deque<MSG>& msgs = q.second;
        msgs.erase(std::remove_if(msgs.begin(), msgs.end(), [h](const MSG& m) { return m.hwnd == h; }), msgs.end());
    }
}

void destroyTreeLocked(Layer& l, HWND h)
{
    Window_* w = findLocked(l, h);
    if (!w)
        return;
    // Copied because each child's destruction erases it from this window's children vector while
    // the loop runs.
    const std::vector<HWND> children = w->children;
    for (HWND c : children)
        destroyTreeLocked(l, c);
    // Children are destroyed before the parent, so each native child is destroyed on its own
    // before XDestroyWindow of the parent.
    if (l.display && w->native)
        XDestroyWindow(l.display, w->native);
    // Queued messages for the handle are dropped from every thread's queue, so no posted message
    // arrives for a window that is gone.
    discardMessagesLocked(l, h);
    if (Window_* p = w->parent ? findLocked(l, w->parent) : nullptr)
        p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    l.windows.erase(h);
}

// Whether X window `w` is `top` or lies inside it.
bool insideNative(Display* d, ::Window w, ::Window top)
{
    // XGetInputFocus may return 0 (no focus) or PointerRoot, neither of which is a real window to
    // walk up from.
    while (w != 0 && w != PointerRoot) {
        if (w == top)
            return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // Each step asks the server for the parent; reaching the root without meeting top means
        // the focus lies elsewhere.
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (w == root)
            return false;
        w = parent;
    }
    return false;
}

// Moves the keyboard focus out of a window that is about to go, to its
// parent (the screen's root for a top-level window). True when it was inside.
bool takeFocusFrom(HWND h)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, h);
    // Without X, or for a window without a native counterpart, there is no focus to move.
    if (!l.display || !w || !w->native)
        return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(l.display, &focus, &revert);
    if (!insideNative(l.display, focus, w->native))
        return false;
    Window_* p = w->parent ? findLocked(l, w->parent) : nullptr;
    const ::Window to = p && p->native ? p->native : DefaultRootWindow(l.display);
    // XSync below makes the focus change reach the server before DestroyWindow runs the hooks that
    // should see it.
    XSetInputFocus(l.display, to, RevertToParent, CurrentTime);
    XSync(l.display, False);
    return true;
}

void runHooks()
{
    if (t_inHooks)
        return;
    // Copied under the lock and called outside it, so a hook may add or remove hooks or call any
    // layer function without invalidating the loop.
    std::vector<Hook> hooks;
    {
        Layer& l = layer();
        std::lock_guard<std::recursive_mutex> g(l.lock);
        auto it = l.hooks.find(std::this_thread::get_id());
        if (it != l.hooks.end())
            hooks = it->second;
    }
    t_inHooks = true;
    // Only the hooks registered by the calling thread run, in the order they were added.
    for (const Hook& h : hooks)
        h.fn(h.context);
    t_inHooks = false;
}

bool matches(const MSG& m, HWND h, UINT lo, UINT hi)
{
    // A null window filter accepts messages for any window, including thread messages whose hwnd
    // is null such as WM_QUIT.
    if (h && m.hwnd != h)
        return false;
    // The range 0..0 means no message filter; otherwise both bounds are inclusive.
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

// Takes (or reads) the calling thread's first matching message.
bool takeLocked(Layer& l, MSG* out, HWND h, UINT lo, UINT hi, bool remove)
{
    auto q = l.queues.find(std::this_thread::get_id());
    if (q == l.queues.end())
        return false;
    // Queues are first in, first out, so the oldest matching message wins; later non-matching ones
    // stay in place.
    for (auto it = q->second.begin(); it != q->second.end(); ++it) {
        if (!matches(*it, h, lo, hi))
            continue;
        *out = *it;
        if (remove)
            q->second.erase(it);
        return true;
    }
    return false;
}

DWORD nowMs()
{
    using namespace std::chrono;
    // Milliseconds of the steady clock cut to 32 bits, so the value wraps; it only stamps
    // MSG.time.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct FirstLoad {
    std::uintptr_t base = 0;
};

// Used with dl_iterate_phdr, which lists the main program first; returning 1 stops the walk after
// that one object.
int firstObject(dl_phdr_info* info, size_t, void* data)
{
    // The first object listed is the program itself; its first loaded
    // segment is where its image begins.
    FirstLoad* f = static_cast<FirstLoad*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            // The load address plus the segment's virtual address gives where that segment sits in
            // memory.
            f->base = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            break;
        }
    }
    return 1;
}

struct NamedLoad {
    const char* name;
    std::uintptr_t base = 0;
};

// Compares only the file part after the last slash, exactly and case-sensitively; returning 0
// keeps the walk going.
int namedObject(dl_phdr_info* info, size_t, void* data)
{
    NamedLoad* n = static_cast<NamedLoad*>(data);
    const char* path = info->dlpi_name ? info->dlpi_name : "";
    const char* slash = std::strrchr(path, '/');
    const char* file = slash ? slash + 1 : path;
    if (std::strcmp(file, n->name) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            n->base = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            return 1;
        }
    }
    return 0;
}

std::uintptr_t moduleOf(const void* address)
{
    Dl_info info;
    // dladdr yields the base of the object containing the address; 0 when the address is null or
    // in no loaded object.
    if (!address || !dladdr(address, &info) || !info.dli_fbase)
        return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

} // namespace

extern "C" {

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    if (!w)
        return FALSE;
    // Queued to the owner thread's queue, which is created on first use; the time is taken now and
    // the point is left at 0, 0.
    l.queues[w->owner].push_back(MSG{hWnd, msg, wParam, lParam, nowMs(), POINT{0, 0}});
    l.posted.notify_all();
    return TRUE;
}

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The procedure is read under the lock and called after it is released, so it can run on the
    // caller's thread and call back into the layer.
    DLGPROC proc = nullptr;
    {
        Layer& l = layer();
        std::lock_guard<std::recursive_mutex> g(l.lock);
        Window_* w = findLocked(l, hWnd);
        proc = w ? w->proc : nullptr;
    }
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

BOOL PeekMessageW(MSG* out, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!out)
        return FALSE;
    // Hooks run on every poll, before the queue is looked at, so a poll-driven loop also drives
    // them.
    runHooks();
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    return takeLocked(l, out, hWnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* out, HWND hWnd, UINT filterMin, UINT filterMax)
{
    // The result is BOOL, but -1 reports the bad argument, as distinct from FALSE for WM_QUIT.
    if (!out)
        return -1;
    Layer& l = layer();
    for (;;) {
        runHooks();
        std::unique_lock<std::recursive_mutex> g(l.lock);
        // A WM_QUIT message is removed like any other and reported as FALSE to end the caller's
        // loop.
        if (takeLocked(l, out, hWnd, filterMin, filterMax, true))
            return out->message == WM_QUIT ? FALSE : TRUE;
        // Wake now and then for the hooks, which have no way to signal.
        l.posted.wait_for(g, std::chrono::milliseconds(5));
    }
}

LRESULT DispatchMessageW(const MSG* msg)
{
    // Thread messages, with a null window, have no procedure and are not dispatched.
    if (!msg || !msg->hwnd)
        return 0;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // The exit code travels in wParam of a WM_QUIT with no window, queued to the calling thread
    // only.
    l.queues[std::this_thread::get_id()].push_back(
        MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, nowMs(), POINT{0, 0}});
    l.posted.notify_all();
}

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam)
{
    // Only integer resource identifiers are looked up; a string template name fails at once.
    if (!IS_INTRESOURCE(templateName))
        return nullptr;
    const WORD id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(templateName));
    // Language 0 accepts the first registered template with this module and id; hInstance must
    // equal the base that moduleOf gave when the template was registered.
    const KORVA_DIALOG_TEMPLATE* t = KorvaFindDialogResource(hInstance, id, 0);
    if (!t)
        return nullptr;

    HWND dialog = nullptr;
    HWND firstItem = nullptr;
    {
        Layer& l = layer();
        std::lock_guard<std::recursive_mutex> g(l.lock);
        if (parent && !findLocked(l, parent))
            return nullptr;
        // For x 10, y 20, cx 200, cy 100: left 15, top 32, right 15 + 300 = 315, bottom 32 + 162 =
        // 194.
        const RECT r{dialogX(t->x), dialogY(t->y), dialogX(t->x) + dialogX(t->cx), dialogY(t->y) + dialogY(t->cy)};
        dialog = createWindowLocked(l, parent, t->style, 0, r, dialogProc);
        for (WORD i = 0; t->items && i < t->itemCount; ++i) {
            const KORVA_DIALOG_ITEM& it = t->items[i];
            // Item positions stay relative to the dialog's client area; GetWindowRect adds the
            // dialog's offset when asked.
            const RECT ir{dialogX(it.x), dialogY(it.y), dialogX(it.x) + dialogX(it.cx),
                          dialogY(it.y) + dialogY(it.cy)};
            HWND item = createWindowLocked(l, dialog, it.style, static_cast<int>(it.id), ir, nullptr);
            if (!firstItem)
                firstItem = item;
        }
    }
    if (dialogProc)
        dialogProc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstItem), initParam);
    return dialog;
}

BOOL DestroyWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
        return FALSE;
    // As on the desktop system, a window that goes loses the keyboard focus
    // first: the owner of the focused window (a GUI framework inside it)
    // hears of the loss through its loop hook before WM_DESTROY arrives. Its
    // X connection is not ours, so the event may reach it a moment later.
    if (takeFocusFrom(hWnd)) {
        // Four hook runs over about 6 ms give the other connection time to deliver the focus-out
        // event.
        for (int i = 0; i < 3; ++i) {
            runHooks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        runHooks();
    }
    // Only the window itself gets WM_DESTROY; its children are removed from the registry without a
    // message.
    SendMessageW(hWnd, WM_DESTROY, 0, 0);
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    destroyTreeLocked(l, hWnd);
    if (l.display)
        XFlush(l.display);
    return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    return findLocked(l, hWnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int command)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    if (!w)
        return FALSE;
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    // Any command other than SW_HIDE shows the window; the result is the visibility before the
    // call.
    if (command == SW_HIDE)
        w->style &= ~WS_VISIBLE;
    else
        w->style |= WS_VISIBLE;
    if (l.display && w->native) {
        if (command == SW_HIDE)
            XUnmapWindow(l.display, w->native);
        else
            XMapWindow(l.display, w->native);
        XFlush(l.display);
    }
    return wasVisible;
}

HWND GetDlgItem(HWND dialog, int id)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, dialog);
    if (!w)
        return nullptr;
    // Only direct children are searched, so items of nested windows are not found.
    for (HWND c : w->children) {
        Window_* cw = findLocked(l, c);
        if (cw && cw->id == id)
            return c;
    }
    return nullptr;
}

HWND GetParent(HWND hWnd)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    return w ? w->parent : nullptr;
}

BOOL GetWindowRect(HWND hWnd, RECT* out)
{
    if (!out)
        return FALSE;
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    if (!w)
        return FALSE;
    RECT r = w->rect;
    // Adds each ancestor's offset up to the top level: an item at 5, 5 in a dialog at 15, 32 gives
    // 20, 37.
    for (Window_* p = w->parent ? findLocked(l, w->parent) : nullptr; p;
         p = p->parent ? findLocked(l, p->parent) : nullptr) {
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
    }
    *out = r;
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* out)
{
    if (!out)
        return FALSE;
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    if (!w)
        return FALSE;
    *out = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int index)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    // Only GWLP_USERDATA is kept; any other index, or an unknown window, reads 0.
    return w && index == GWLP_USERDATA ? w->userData : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int index, LONG_PTR value)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    if (!w || index != GWLP_USERDATA)
        return 0;
    const LONG_PTR previous = w->userData;
    w->userData = value;
    return previous;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* out)
{
    if (!out)
        return FALSE;
    std::uintptr_t base = 0;
    // With this flag the name pointer is an address inside the wanted module, not a name.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        base = moduleOf(moduleName);
    } else if (!moduleName) {
        base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
    } else {
        std::string narrow;
        // Each wide character is cut to its low byte, which keeps ASCII names intact.
        for (const wchar_t* p = moduleName; *p; ++p)
            narrow.push_back(static_cast<char>(*p));
        base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(narrow.c_str()));
    }
    *out = reinterpret_cast<HMODULE>(base);
    return base ? TRUE : FALSE;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (!moduleName) {
        FirstLoad f;
        dl_iterate_phdr(&firstObject, &f);
        return reinterpret_cast<HMODULE>(f.base);
    }
    NamedLoad n{moduleName};
    dl_iterate_phdr(&namedObject, &n);
    return reinterpret_cast<HMODULE>(n.base);
}

BOOL KorvaRegisterDialogResource(const void* addressInModule, WORD id, WORD language,
                                 const KORVA_DIALOG_TEMPLATE* dialog)
{
    const std::uintptr_t module = moduleOf(addressInModule);
    if (!module || !dialog)
        return FALSE;
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    for (Resource& r : l.resources) {
        // Registering the same module, id and language again replaces the template instead of
        // adding a second entry.
        if (r.module == module && r.id == id && r.language == language) {
            r.dialog = dialog;
            return TRUE;
        }
    }
    l.resources.push_back(Resource{module, id, language, dialog});
    return TRUE;
}

void KorvaUnregisterDialogResource(const void* addressInModule, WORD id, WORD language)
{
    const std::uintptr_t module = moduleOf(addressInModule);
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // An address in no loaded object gives module 0, which no registered entry has, so nothing is
    // removed.
    l.resources.erase(std::remove_if(l.resources.begin(), l.resources.end(),
                                     [&](const Resource& r) {
                                         return r.module == module && r.id == id && r.language == language;
                                     }),
                      l.resources.end());
}

const KORVA_DIALOG_TEMPLATE* KorvaFindDialogResource(HMODULE module, WORD id, WORD language)
{
    const std::uintptr_t m = reinterpret_cast<std::uintptr_t>(module);
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    for (const Resource& r : l.resources)
        if (r.module == m && r.id == id && (language == 0 || r.language == language))
            return r.dialog;
    return nullptr;
}

BOOL KorvaAddMessageLoopHook(KORVA_MESSAGE_LOOP_HOOK hook, void* context)
{
    if (!hook)
        return FALSE;
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Hooks belong to the calling thread and run only from that thread's message calls; the same
    // pair may be added twice.
    l.hooks[std::this_thread::get_id()].push_back(Hook{hook, context});
    return TRUE;
}

BOOL KorvaRemoveMessageLoopHook(KORVA_MESSAGE_LOOP_HOOK hook, void* context)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.hooks.find(std::this_thread::get_id());
    if (it == l.hooks.end())
        return FALSE;
    std::vector<Hook>& v = it->second;
    // Removes one registration of the pair, so a pair added twice needs two removals.
    auto h = std::find_if(v.begin(), v.end(), [&](const Hook& x) { return x.fn == hook && x.context == context; });
    if (h == v.end())
        return FALSE;
    v.erase(h);
    return TRUE;
}

unsigned long KorvaNativeWindow(HWND hWnd)
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Window_* w = findLocked(l, hWnd);
    // 0 for an unknown window or when no display was open when it was created.
    return w ? static_cast<unsigned long>(w->native) : 0;
}

void* KorvaDisplay()
{
    Layer& l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Does not open the display: null until the first window is created, and for good if the open
    // failed.
    return l.display;
}

int KorvaX11ErrorCount()
{
    // Read without the lock.
    return g_xErrors;
}

} // extern "C"
