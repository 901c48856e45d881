#ifndef KORVA_PLATFORM_WINDOWS_H
#define KORVA_PLATFORM_WINDOWS_H

// Our stand-in for the small part of the desktop window system that the
// authoring plug-in and the authoring tool use: window handles, a message
// queue per thread with posting and dispatching, dialogs built from a
// module's dialog resource, window rectangles and module handles.
//
// Windows are realised as native X11 windows when a display can be opened
// (the first window decides), and a window's handle is then its X11 window
// id, so a GUI framework can take a handle as its native parent window.
// Without a display the windows exist only as records with made-up handles.
//
// One shared library in the process serves every module, as the system's
// own library would: a message posted by a plug-in reaches the queue that the
// tool's thread pumps.

#include <cstddef>
#include <cstdint>

#define KORVA_WINAPI __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned char BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned int UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::intptr_t INT_PTR;
typedef std::intptr_t LONG_PTR;
typedef wchar_t WCHAR;
typedef const wchar_t* LPCWSTR;
typedef const char* LPCSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// A dialog procedure: returns nonzero when it handled the message.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Messages.
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_INITDIALOG 0x0110u
#define WM_USER 0x0400u

// PeekMessageW options.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// Window and dialog styles.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPCHILDREN 0x02000000u
#define DS_SETFONT 0x00000040u
#define DS_FIXEDSYS 0x00000008u

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOW 5

// Window data slots.
#define GWLP_USERDATA (-21)

// GetModuleHandleExW flags.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// Resources are named by small integers.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<std::uintptr_t>(r) >> 16) == 0)

#define LANG_NEUTRAL 0x00u
#define LANG_ENGLISH 0x09u
#define SUBLANG_NEUTRAL 0x00u
#define SUBLANG_ENGLISH_US 0x01u
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))

// Predefined window class of a dialog item: the static control.
#define KORVA_DIALOG_CLASS_STATIC 0x0082u

// A dialog resource as the resource compiler lays it out for a DIALOGEX
// statement, in structured form. Positions and sizes in dialog units.
struct KORVA_DIALOG_ITEM {
    DWORD helpId;
    DWORD exStyle;
    DWORD style;
    short x;
    short y;
    short cx;
    short cy;
    DWORD id;
    WORD classAtom;     // predefined class (KORVA_DIALOG_CLASS_STATIC)
    LPCWSTR title;      // empty for none
};

struct KORVA_DIALOG_TEMPLATE {
    DWORD helpId;
    DWORD exStyle;
    DWORD style;
    short x;
    short y;
    short cx;
    short cy;
    LPCWSTR menu;        // empty for none
    LPCWSTR windowClass; // empty for the default dialog class
    LPCWSTR caption;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    LPCWSTR typeface;
    WORD itemCount;
    const KORVA_DIALOG_ITEM* items;
};

// Called by the message loop of the thread that added it, each time that
// thread looks for messages: the way a module that runs an event loop of
// its own (a GUI framework) gets served on the host's UI thread.
typedef void (*KORVA_MESSAGE_LOOP_HOOK)(void* context);

extern "C" {

// --- messages -------------------------------------------------------------
// Queues the message for the thread that created the window; false for a
// window that does not exist.
KORVA_WINAPI BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and returns its result.
KORVA_WINAPI LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The calling thread's next message for the window (null: any window) within
// [filterMin, filterMax] (both 0: any message); false when there is none.
KORVA_WINAPI BOOL PeekMessageW(MSG* out, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for such a message; returns 0 for WM_QUIT, -1 for a null out.
KORVA_WINAPI BOOL GetMessageW(MSG* out, HWND hWnd, UINT filterMin, UINT filterMax);
KORVA_WINAPI LRESULT DispatchMessageW(const MSG* msg);
KORVA_WINAPI void PostQuitMessage(int exitCode);

// --- windows --------------------------------------------------------------
// Builds the dialog from the module's dialog resource (an integer name),
// creates its items as child windows, and sends WM_INITDIALOG (lParam =
// initParam) to the procedure before it returns. Null when the resource does
// not exist. A null parent makes the dialog a top-level window.
KORVA_WINAPI HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                                     LPARAM initParam);
// Sends WM_DESTROY to the window's procedure, then destroys its children and
// the window; messages still queued for any of them are discarded.
KORVA_WINAPI BOOL DestroyWindow(HWND hWnd);
KORVA_WINAPI BOOL IsWindow(HWND hWnd);
KORVA_WINAPI BOOL ShowWindow(HWND hWnd, int command);
KORVA_WINAPI HWND GetDlgItem(HWND dialog, int id);
KORVA_WINAPI HWND GetParent(HWND hWnd);
// Screen coordinates of the window's outer edges.
KORVA_WINAPI BOOL GetWindowRect(HWND hWnd, RECT* out);
// (0, 0, width, height).
KORVA_WINAPI BOOL GetClientRect(HWND hWnd, RECT* out);
KORVA_WINAPI LONG_PTR GetWindowLongPtrW(HWND hWnd, int index);
KORVA_WINAPI LONG_PTR SetWindowLongPtrW(HWND hWnd, int index, LONG_PTR value);

// --- modules --------------------------------------------------------------
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is an address and
// the result the module that contains it. Module reference counts are never
// changed here. False (and a null handle) when nothing is found.
KORVA_WINAPI BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* out);
// Null name: the process's executable; otherwise a loaded module whose file
// name (without directories) is the name.
KORVA_WINAPI HMODULE GetModuleHandleA(LPCSTR moduleName);

// --- stand-in only ----------------------------------------------------------
// What the resource compiler and the loader do for a module's resources:
// registers a dialog template for the module that contains `addressInModule`,
// under resource id and language; the template must outlive the registration.
KORVA_WINAPI BOOL KorvaRegisterDialogResource(const void* addressInModule, WORD id, WORD language,
                                              const KORVA_DIALOG_TEMPLATE* dialog);
KORVA_WINAPI void KorvaUnregisterDialogResource(const void* addressInModule, WORD id, WORD language);
// The registered template; language 0 takes any language of that id.
KORVA_WINAPI const KORVA_DIALOG_TEMPLATE* KorvaFindDialogResource(HMODULE module, WORD id, WORD language);

// Adds or removes a hook of the calling thread's message loop (see above).
// PeekMessageW and GetMessageW run the hooks first (not from within a hook).
KORVA_WINAPI BOOL KorvaAddMessageLoopHook(KORVA_MESSAGE_LOOP_HOOK hook, void* context);
KORVA_WINAPI BOOL KorvaRemoveMessageLoopHook(KORVA_MESSAGE_LOOP_HOOK hook, void* context);

// The native X11 window behind a handle (0 when the windows are not
// realised), and the layer's display connection (null without one).
KORVA_WINAPI unsigned long KorvaNativeWindow(HWND hWnd);
KORVA_WINAPI void* KorvaDisplay();
// X errors seen on any connection since the layer opened its display, while
// its handler is the process's: a GUI framework that installs one of its own
// takes the errors until it puts the layer's back.
KORVA_WINAPI int KorvaX11ErrorCount();
}

#endif
