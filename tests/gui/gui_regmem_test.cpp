// The register and memory windows keep the text of each cell between stops
// and write only the cells whose value or look changed: after every kind of
// change (a step, a command, a radix, the sixteen-bit mode, a word written
// behind the engine's back, several stops before one refresh) every cell is
// checked against what the engine gives for it at that moment.
#include <QScrollBar>
#include <QTableWidget>
#include <cstring>
#include <functional>

#include "engine/format/fmt_value.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/reg_access.h"

namespace {

// The simulator core that tests write to directly, without going through the engine's commands.
sim_core *core() { return sim_board_core(sim_card_board(), 0, 0, 0); }

// Returns null when there is no record or when its main item is not a CellTable, because
// qobject_cast yields null on a type mismatch.
kit::CellTable *cells_of(window_record *rec) { return rec ? qobject_cast<kit::CellTable *>(rec->main_item) : nullptr; }

bool red(QTableWidget *t, int r, int c)
{
    QTableWidgetItem *it = t->item(r, c);
    // An item counts as red only if it exists, has a foreground brush with a style other than
    // NoBrush, and that brush's colour is the kit's "red"; a default NoBrush foreground is never
    // red.
    return it && it->foreground().style() != Qt::NoBrush && it->foreground().color() == kit::colour("red");
}

// The attribute word of register p in group g on the current device; the display radix and the
// ATTR_CHANGED mark are both read from it.
uint32_t attribute(int g, int p) { return cur_device_state->group_attrs[g].registers[p]; }

// Every value cell of a register window against the engine's text for its
// register (the radix of its attribute), and its colour against the
// register's changed mark (core group only); empty when all agree.
std::string register_cells_differ(kit::CellTable *t, bool core_group)
{
    std::string out;
    int checked = 0;
    // Cells come in name/value pairs, with names in even columns. Because of `c + 1 <
    // columnCount`, a trailing unpaired column is ignored: with 5 columns, only c = 0 and c = 2
    // are checked.
    for (int r = 0; r < t->rowCount(); r++)
        for (int c = 0; c + 1 < t->columnCount(); c += 2) {
            std::string name = t->cell(r, c).toStdString();
            // Empty name cells are padding at the end of a row and have no value to check.
            if (name.empty()) continue;
            int g, p;
            if (!reg_find(0, name.c_str(), &g, &p)) {
                out += "unknown " + name + " ";
                continue;
            }
            std::string want;
            if (!format_register_value(g, p, format_radix_of_attribute(attribute(g, p)), want)) {
                out += name + " unreadable ";
                continue;
            }
            checked++;
            std::string shown = t->cell(r, c + 1).toStdString();
            if (shown != want) out += name + " shows " + shown + " for " + want + " ";
            // Outside the core group `marked` is always false, so any red value cell there is
            // reported.
            bool marked = core_group && (attribute(g, p) & ATTR_CHANGED);
            if (red(t, r, c + 1) != marked) out += name + (marked ? " not red " : " red ");
        }
    // If no register was compared, an empty window would otherwise pass as "all agree", so that
    // case returns a message instead.
    return checked ? out : "no register shown";
}

// Every value cell of a memory window against the word the target holds,
// in the tag's display mode (hexadecimal without one).
std::string memory_cells_differ(window_record *rec, int region)
{
    kit::CellTable *t = cells_of(rec);
    // The scroll bar's value is the address shown in the first value cell.
    uint32_t first = uint32_t(rec->dialog->itemAs<QScrollBar>("Mem_Scroll")->value());
    // Column 0 holds the row's address, so every other column is one word.
    int per_row = t->columnCount() - 1, checked = 0;
    const memory_region &r = cur_device_type->regions[region];
    std::string out;
    for (int row = 0; row < t->rowCount(); row++)
        for (int c = 1; c <= per_row; c++) {
            // Words run row by row: with first = $100 and 4 per row, row 1, column 2 is $100 + 4 +
            // 1 = $105.
            uint32_t address = first + uint32_t(row * per_row + c - 1);
            uint32_t words[2] = {};
            // The first unreadable address ends the whole check, so later cells go unchecked.
            if (!mem_op_read_block(r.code, address, 1, words)) return "unreadable " + gui_hex(address);
            int tag = mem_tag_at(region, address);
            std::string want;
            // A tag of 0 means the word has no display mode of its own, so it is compared in
            // hexadecimal.
            mem_format_word(r.code, address, words, tag ? tag : MODE_HEX, want);
            std::string shown = t->cell(row, c).toStdString();
            checked++;
            if (shown != want) out += "$" + gui_hex(address) + " shows " + shown + " for " + want + " ";
        }
    return checked ? out : "no value shown";
}

class GuiRegMem : public GuiBoard {
  protected:
    void SetUp() override
    {
        GuiBoard::SetUp();
        // Stops here if the base setup already failed fatally, before any commands are issued on a
        // board that may not be there.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run("more off"));
        // At p:$40: x0, r1 and a0 loaded, then "move (r0)+" on and on.
        for (const char *line : {"asm p:$40 move #$123456,x0", "asm p:$41 move #$11,r1", "asm p:$42 move #$654321,a0",
                                 "asm p:$43 move (r0)+"})
            ASSERT_TRUE(run(line)) << line;
        // Copies the word assembled at p:$43 into the 100 words after it, so that once the three
        // loads at $40..$42 have run, every step executes the same instruction again.
        uint32_t word[2] = {};
        ASSERT_TRUE(mem_read(0, RC_P, 0x43, word));
        ASSERT_TRUE(mem_fill(0, RC_P, 0x44, 100, word));
        // With pc at $40 and r0 at 0, each test starts from the same registers.
        ASSERT_TRUE(run("change pc $40"));
        ASSERT_TRUE(run("change r0 $0"));
    }
    void stopped()
    {
        // Waits until device 0 is no longer running. The pump after that lets the windows process
        // the stop before any cells are read.
        ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
        gui_pump();
    }
    void step(const char *line = "step")
    {
        ASSERT_TRUE(run(line));
        stopped();
    }
    uint32_t sr()
    {
        uint32_t v = 0;
        sim_core_reg_read(core(), SIM_R_SR, 0, &v);
        return v;
    }
};

// A label for the failure message, plus the change to make. The cases run in order and build on
// one another: a radix set in one case is the one undone by a later "radix back".
struct change_case {
    const char *what;
    std::function<void()> act;
};

TEST_F(GuiRegMem, EveryRegisterCellShowsWhatTheEngineHoldsAfterEachKindOfChange)
{
    ASSERT_TRUE(run("wregister"));
    gui_pump();
    kit::CellTable *t = cells_of(window_find(WIN_REGISTER, 0, 1));
    ASSERT_NE(t, nullptr);
    // The baseline: the window must already agree before the first change is made.
    ASSERT_EQ(register_cells_differ(t, true), "");
    const change_case cases[] = {
        {"a step", [&] { step(); }},
        // r1 changes at the first of the two stops only: the refresh after
        // the second sees no mark on it.
        {"two stops, one refresh", [&] { step("step 2"); }},
        {"a step that leaves the last ones alone", [&] { step(); }},
        {"a register changed by a command", [&] { ASSERT_TRUE(run("change x0 $abcdef")); }},
        {"the same value again", [&] { ASSERT_TRUE(run("change x0 $abcdef")); }},
        {"a radix", [&] { ASSERT_TRUE(run("radix d x0 a0")); }},
        {"another radix", [&] { ASSERT_TRUE(run("radix f x1")); }},
        {"the sixteen-bit mode on", [&] { ASSERT_TRUE(run("change sr $" + gui_hex(sr() | SR_SIXTEEN_MODE))); }},
        {"a step in sixteen-bit mode", [&] { step(); }},
        {"the sixteen-bit mode off", [&] { ASSERT_TRUE(run("change sr $" + gui_hex(sr() & ~SR_SIXTEEN_MODE))); }},
        {"a mapped register written as memory", [&] { ASSERT_TRUE(run("change x:$fffff3 $1234")); }},
        {"a mapped register written behind the engine's back", [&] {
             // Writes X:$fffff2 directly into the core, without the engine knowing. The step that
             // follows produces a stop so the window has a reason to refresh.
             sim_core_mem_write(core(), SIM_SPACE_X, 0xfffff2, 0x777);
             step();
         }},
        {"the radix back", [&] { ASSERT_TRUE(run("radix h x0 a0 x1")); }},
        {"a step after it", [&] { step(); }},
    };
    for (const change_case &k : cases) {
        k.act();
        // An ASSERT inside a lambda returns only from that lambda, so a fatal failure there is
        // caught here; otherwise the remaining cases would run on a broken state.
        if (HasFatalFailure()) return;
        // Commands that do not stop the target call no pump themselves, so the window is given one
        // here before its cells are read.
        gui_pump();
        EXPECT_EQ(register_cells_differ(t, true), "") << k.what;
    }
}

// The register window shows a long register in signed decimal as the
// signed number it holds, as display and evaluate do (a, -0.5).
TEST_F(GuiRegMem, ALongRegisterInSignedDecimalShowsItsSign)
{
    ASSERT_TRUE(run("change a -0.5"));
    ASSERT_TRUE(run("radix d a"));
    ASSERT_TRUE(run("wregister"));
    gui_pump();
    kit::CellTable *t = cells_of(window_find(WIN_REGISTER, 0, 1));
    ASSERT_NE(t, nullptr);
    std::string shown;
    // Looks for the cell named "a". If no such cell exists, `shown` stays empty and the comparison
    // below fails.
    for (int r = 0; r < t->rowCount(); r++)
        for (int c = 0; c + 1 < t->columnCount(); c += 2)
            if (t->cell(r, c).toStdString() == "a") shown = t->cell(r, c + 1).toStdString();
    EXPECT_EQ(shown, "-0070368744177664");
}

TEST_F(GuiRegMem, EveryPeripheralRegisterCellShowsWhatTheEngineHolds)
{
    ASSERT_TRUE(run("wregister ssi0"));
    gui_pump();
    kit::CellTable *t = cells_of(window_find(WIN_REGISTER, 0, 1));
    ASSERT_NE(t, nullptr);
    int g, p;
    ASSERT_TRUE(reg_find(0, "cra0", &g, &p));
    // The memory address at which cra0 is mapped, taken from its group's descriptor.
    uint32_t address = cur_device_type->groups[g].desc->registers[p].address;
    const change_case cases[] = {
        {"a step", [&] { step(); }},
        {"a register changed by a command", [&] { ASSERT_TRUE(run("change cra0 $1234")); }},
        {"a radix", [&] { ASSERT_TRUE(run("radix d cra0")); }},
        {"written behind the engine's back", [&] {
             // When the descriptor gives address 0, no write is made and the case reduces to a
             // plain step.
             if (address) sim_core_mem_write(core(), SIM_SPACE_X, address, 0x4321);
             step();
         }},
    };
    for (const change_case &k : cases) {
        k.act();
        if (HasFatalFailure()) return;
        gui_pump();
        // The colour check is done without changed marks, so a peripheral cell passes only if it
        // is not red.
        EXPECT_EQ(register_cells_differ(t, false), "") << k.what;
    }
}

TEST_F(GuiRegMem, EveryMemoryCellShowsWhatTheTargetHoldsAfterEachKindOfChange)
{
    ASSERT_TRUE(run("wmemory x $100"));
    gui_pump();
    window_record *rec = window_find(WIN_MEMORY, 0, 1);
    ASSERT_NE(cells_of(rec), nullptr);
    int region = -1;
    // Finds the region named "x" by its name. The ASSERT that follows stops the test if the device
    // has no such region.
    for (int i = 0; i < cur_device_type->region_count && region < 0; i++)
        if (std::strcmp(cur_device_type->regions[i].name, "x") == 0) region = i;
    ASSERT_GE(region, 0);
    ASSERT_EQ(memory_cells_differ(rec, region), "");
    const change_case cases[] = {
        {"a step", [&] { step(); }},
        {"a word changed by a command", [&] { ASSERT_TRUE(run("change x:$101 $abcdef")); }},
        {"the same word again", [&] { ASSERT_TRUE(run("change x:$101 $abcdef")); }},
        {"a word changed behind the engine's back", [&] {
             // A direct write to x:$102 without the engine knowing. The step makes the stop that
             // should show the new value.
             sim_core_mem_write(core(), SIM_SPACE_X, 0x102, 0x800000);
             step();
         }},
        {"a radix over some words", [&] { ASSERT_TRUE(run("radix d x:$100..$103")); }},
        {"a fraction radix", [&] { ASSERT_TRUE(run("radix f x:$102")); }},
        {"the sixteen-bit mode on", [&] { ASSERT_TRUE(run("change sr $" + gui_hex(sr() | SR_SIXTEEN_MODE))); }},
        {"a step in sixteen-bit mode", [&] { step(); }},
        {"the sixteen-bit mode off", [&] { ASSERT_TRUE(run("change sr $" + gui_hex(sr() & ~SR_SIXTEEN_MODE))); }},
        {"the radix back", [&] { ASSERT_TRUE(run("radix h x:$100..$103")); }},
        {"a word changed back behind the engine's back", [&] {
             // Sets x:$102 back to 0 behind the engine's back, so that a cell whose value returns
             // to an earlier one is also checked.
             sim_core_mem_write(core(), SIM_SPACE_X, 0x102, 0);
             step();
         }},
    };
    for (const change_case &k : cases) {
        k.act();
        if (HasFatalFailure()) return;
        gui_pump();
        // The memory check runs after every case, including the commands that only change how
        // words are shown.
        EXPECT_EQ(memory_cells_differ(rec, region), "") << k.what;
    }
}

}  // namespace
