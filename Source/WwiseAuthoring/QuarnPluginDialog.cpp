// The library's dialog resource: dialog 104 (US English), a child window of
// the tool's view holding one static control, 21011, that hosts the editor.
// Registered with the window system's resource table for this module while
// the library is loaded.

#include "QuarnPlugin.h"

namespace {

const KORVA_DIALOG_ITEM kQuarnDialogItems[] = {
    {0, 0, WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, static_cast<DWORD>(kQuarnEditorHostControlId),
     KORVA_DIALOG_CLASS_STATIC, L""},
};

const KORVA_DIALOG_TEMPLATE kQuarnDialog = {
    0, 0, WS_CHILD | WS_CLIPCHILDREN | DS_SETFONT | DS_FIXEDSYS, 0, 0, 640, 360, L"", L"", L"",
    8, 0, 0, 0, L"MS Shell Dlg", 1, kQuarnDialogItems};

const WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct DialogResource {
    DialogResource() { KorvaRegisterDialogResource(&kQuarnDialog, kQuarnDialogId, kUsEnglish, &kQuarnDialog); }
    ~DialogResource() { KorvaUnregisterDialogResource(&kQuarnDialog, kQuarnDialogId, kUsEnglish); }
} g_dialogResource;

} // namespace
