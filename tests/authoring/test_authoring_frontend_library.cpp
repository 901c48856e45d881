// The built authoring library's frontend as the tool sees it, under a
// virtual X server: instantiated through the container's class record,
// dialog opened and pumped, properties changed, monitoring records from the
// library's own effect, Help, dialog closed. Takes screenshots of the X
// server's screen into the build tree when `import` is available.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AuthoringTool.h"
#include "authoring/authoring_support.h"
#include "authoring/frontend_support.h"

using namespace AK::Wwise::Plugin;
using korva::AuthoringTool;
using korva::PropertyValue;
using korva::ToolClass;
using korva::ToolInstance;

namespace {

const char* kLibrary = KORVA_AUTHORING_LIBRARY;
const char* kProperties = KORVA_PROPERTIES_JSON;
const char* kSnapshots = KORVA_SNAPSHOT_DIR;
const GUID& kWin = korva::kToolPlatformWindows;

void screenshot(const std::string& name)
{
    if (std::system("command -v import > /dev/null 2>&1") != 0)
        return;
    const std::string dir = kSnapshots;
    const std::string cmd = "mkdir -p '" + dir + "' && import -window root '" + dir + "/" + name + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

bool guiVisible(AuthoringTool& tool)
{
    PropertyValue v;
    return tool.getProperty(kWin, "GUIVisible", v) && v.boolValue;
}

TEST(AuthoringLibraryFrontend, EditorInTheToolsDialog)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "needs an X display";

    AuthoringTool tool;
    std::string error;
    ASSERT_TRUE(tool.loadPropertyDescription(kProperties, error)) << error;
    ASSERT_TRUE(tool.loadPlugin(kLibrary, error)) << error;
    const ToolClass* frontend = tool.findClass(kInterfaceGUIWindows);
    ASSERT_NE(frontend, nullptr);
    EXPECT_EQ(frontend, &tool.classes()[0]);

    authoring_test::applySettings(tool, kWin, authoring_test::settingsA());
    ToolInstance* inst = tool.instantiate(*frontend);
    ASSERT_NE(inst, nullptr);
    EXPECT_FALSE(tool.help(inst, nullptr));

    HWND dialog = tool.openDialog(inst);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(guiVisible(tool)); // the editor opens on the posted message
    tool.pumpMessages(300);
    EXPECT_TRUE(guiVisible(tool));

    tool.setProperty(kWin, "Band1Threshold", PropertyValue::ofReal(-40.0f));
    tool.setProperty(kWin, "NumBands", PropertyValue::ofInt(4));

    // The library's own effect, as the tool plays it, with monitoring on:
    // about a third of a second, one record per buffer, as they would come.
    const std::vector<frontend_test::Record> records = frontend_test::effectRecords(kLibrary, 32, 512);
    ASSERT_EQ(records.size(), 32u);
    for (const auto& r : records) {
        tool.notifyMonitorData(inst, {r});
        tool.pumpMessages(10);
    }
    screenshot("frontend_editor.png");

    EXPECT_TRUE(tool.help(inst, dialog));
    tool.pumpMessages(150);
    screenshot("frontend_about.png");

    for (const auto& c : tool.windowProcCalls()) {
        EXPECT_FALSE(c.handled);
        EXPECT_EQ(c.result, 0);
    }
    tool.closeDialog(dialog);
    EXPECT_FALSE(guiVisible(tool));
    EXPECT_FALSE(tool.help(inst, dialog));
    EXPECT_EQ(KorvaX11ErrorCount(), 0);
    tool.destroy(inst);
}

} // namespace
