// A device-state file loaded with windows open, typed as a user types it:
// after "load s" every window shows the loaded stop as after a stop (the
// source file at the pc, the assembly around the pc, registers, memory, the
// call stack, the watches), and the session goes on from the file's lines
// with the lines typed since the save and the load's own line.
#include <QTableWidget>

#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/win_listview.h"
#include "gui/win_record.h"
#include "gui/win_source.h"
#include "gui_fixture.h"
#include "gui_keys.h"
#include "target/device.h"

namespace {

class GuiStateLoad : public GuiBoard {
  protected:
    cdb_frames::layout at;

    void SetUp() override
    {
        GuiBoard::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld));
        start_program();
    }
    std::string cld;

    void type_command(const std::string &text)
    {
        gui_type_command(text);
        gui_pump();
        ASSERT_STREQ(command_history[0], text.c_str());
    }
    void wait_stopped()
    {
        ASSERT_TRUE(gui_pump_until([] { return device_states[0] && !device_states[0]->running; }, 20000));
        gui_pump();
    }

    // What the windows show, as text.
    struct shown {
        std::vector<std::string> source, asm_rows, calls, registers, memory, watch;
    };
    static std::vector<std::string> table_rows(window_record *rec)
    {
        std::vector<std::string> rows;
        auto *t = rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr;
        for (int r = 0; t && r < t->rowCount(); r++) {
            std::string row;
            for (int c = 0; c < t->columnCount(); c++)
                if (QTableWidgetItem *it = t->item(r, c)) row += it->text().toStdString() + "|";
            rows.push_back(row);
        }
        return rows;
    }
    shown windows()
    {
        shown s;
        s.source = win_source_rows(0);
        for (auto &r : s.source)
            while (!r.empty() && r.back() == ' ') r.pop_back();
        s.asm_rows = table_rows(window_find(WIN_ASM, 0, 0));
        s.calls = table_rows(window_find(WIN_CALLS, 0, 0));
        s.registers = table_rows(window_find(WIN_REGISTER, 0, 1));
        s.memory = table_rows(window_find(WIN_MEMORY, 0, 1));
        s.watch = table_rows(window_find(WIN_WATCH, 0, 1));
        return s;
    }
};

TEST_F(GuiStateLoad, EveryOpenWindowShowsTheLoadedStopAndTheSessionGoesOn)
{
    type_command("more off");
    type_command("path + " + dir_);
    type_command("load " + cld);
    for (const char *w : {"wsource", "wasm", "wcalls", "wregister core", "wmemory y $100", "wwatch"})
        type_command(w);
    type_command("watch {gi}");
    // Stopped in g, after f returned into it.
    type_command("break p:$" + gui_hex(at["f.loop"]));
    type_command("go");
    wait_stopped();
    type_command("break off");
    type_command("finish");
    wait_stopped();
    const shown before = windows();
    ASSERT_GE(before.source.size(), 2u);
    ASSERT_EQ(before.source[0].rfind("src:util.c@", 0), 0u) << before.source[0];
    ASSERT_FALSE(before.asm_rows.empty());
    ASSERT_EQ(before.calls.size(), 2u);

    type_command("save s first");
    // The session lines the file keeps end with the save.
    std::vector<std::string> saved = session_lines(3);
    type_command("change a 0");
    type_command("change y:$100 7");
    type_command("load s first");
    gui_pump(5);

    const shown after = windows();
    EXPECT_EQ(after.source, before.source);
    EXPECT_EQ(after.asm_rows, before.asm_rows);
    EXPECT_EQ(after.calls, before.calls);
    EXPECT_EQ(after.registers, before.registers);
    EXPECT_EQ(after.memory, before.memory);
    EXPECT_EQ(after.watch, before.watch);

    // The file's lines, then the lines typed since the save and the load's own.
    std::vector<std::string> lines = session_lines(7);
    std::string loading = "Loading State file:" + dir_ + "/first.ekm";
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), saved);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"change a 0", "change y:$100 7", "load s first", loading}));
}

}  // namespace
