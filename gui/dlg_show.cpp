// The dialogs that show things: watches, where, evaluate, list, disassemble
// and the display set for registers and memory.
#include "cdb/cdb_frame.h"
#include "gui/dlg_core.h"
#include "target/device.h"

namespace {

// The Add_Watch and Evaluate entries in the table below both use this fill, so both dialogs open
// with the same radix buttons.
void radix_fill(kit::Form *f, dlg_state &) { dlg_radix_buttons(f); }

int add_watch_confirm(kit::Form *f, dlg_state &st)
{
    std::string expression = dlg_text(f, "Expression");
    // An empty expression is refused before any line is built: the report goes to the Expression
    // item, 0 is returned and nothing runs.
    if (expression.empty()) {
        dlg_report(f, st, "Expression", "Empty expression string");
        return 0;
    }
    dlg_line line;
    // The line reads "watch <letter> <expression>"; an expression of x+1 gives "watch <letter>
    // x+1".
    line.lit("watch ").lit(dlg_watch_letter(f)).lit(" ");
    line.item("Expression", expression);
    return dlg_run(f, st, line);
}

// The Number list is rebuilt from the watch numbers that exist when the dialog opens.
void watch_off_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Number", dlg_number_rows(dlg_watch_numbers())); }

int watch_off_confirm(kit::Form *f, dlg_state &st)
{
    // Each selected row becomes a line of its own, so selecting rows 2 and 5 gives "watch 2 off"
    // and then "watch 5 off".
    return dlg_run_rows(
        f, st, "Number",
        [](const std::string &row) {
            dlg_line line;
            line.lit("watch ").item("Number", row).lit(" off");
            return line;
        },
        true);
}

void where_fill(kit::Form *f, dlg_state &)
{
    int frames = 0;
    // With no current device state the count stays 0; otherwise the dialog opens offering as many
    // frames as the backtrace holds.
    if (cur_device_state)
        for (const backtrace_frame *b = cdb_first_frame(); b; b = b->next) frames++;
    dlg_set_value(f, "Count", frames);
}

int where_confirm(kit::Form *f, dlg_state &st)
{
    // The count carries the decimal marker: "+12" alone would be read in
    // the input radix and ask for 18 frames.
    int position = dlg_radio(f, "Frames");
    dlg_line line;
    // Position 0 gives "+", position 1 gives "-" and any other position gives no sign, so choosing
    // position 0 with a count of 12 gives "where +`12".
    line.lit("where ").lit(position == 0 ? "+" : position == 1 ? "-" : "").lit("`");
    line.item("Count", std::to_string(dlg_value(f, "Count")));
    return dlg_run(f, st, line);
}

int evaluate_confirm(kit::Form *f, dlg_state &st)
{
    // The Radix radio position indexes this table, and positions 2 and 3 both give "f"; a position
    // outside 0..5 gives no letter, which leaves two blanks before the expression.
    static const char *const letters[] = {"b", "d", "f", "f", "h", "u"};
    int position = dlg_radio(f, "Radix");
    dlg_line line;
    line.lit("evaluate ").lit(position >= 0 && position < 6 ? letters[position] : "").lit(" ");
    line.item("Expression", dlg_text(f, "Expression"));
    return dlg_run(f, st, line);
}

int list_confirm(kit::Form *f, dlg_state &st)
{
    static const char *const places[] = {".", "+", "-"};
    int position = dlg_radio(f, "List");
    dlg_line line;
    line.lit("list ");
    // Positions 0 to 2 give a fixed place in quotes, so position 1 gives list "+". Position 3
    // quotes the Address text, and any other position quotes an empty string.
    if (position >= 0 && position < 3) line.lit("\"").lit(places[position]).lit("\"");
    else line.quoted("Address/Address", position == 3 ? dlg_text(f, "Address/Address") : "");
    return dlg_run(f, st, line);
}

// Disassemble and Disp_Mem both fill from here, so their Memory_Space lists show the same rows.
void regions_fill(kit::Form *f, dlg_state &) { dlg_fill_list(f, "Memory_Space", dlg_region_rows()); }

int disassemble_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    // The chosen region is followed by ":", and dlg_add_range then appends the range from the two
    // address items.
    line.lit("disassemble ").item("Memory_Space", dlg_row(f, "Memory_Space")).lit(":");
    dlg_add_range(line, f, "Start_Address", "End_Address");
    return dlg_run(f, st, line);
}

// Only on and off can be chosen: the access buttons stay disabled.
void access_buttons_off(kit::Form *f)
{
    for (const char *b : {"Display/Read", "Display/Write", "Display/Read_Write"}) dlg_set_enabled(f, b, false);
}

std::string display_option(kit::Form *f)
{
    static const char *const options[] = {"on", "off", "r", "w", "rw"};
    int position = dlg_radio(f, "Display");
    // A position outside 0..4 gives an empty option, which leaves "display  " with two blanks.
    return position >= 0 && position < 5 ? options[position] : "";
}

void disp_reg_fill(kit::Form *f, dlg_state &st)
{
    dlg_set_model(f, st, "Regs/Registers", dlg_register_rows());
    access_buttons_off(f);
}

int disp_reg_confirm(kit::Form *f, dlg_state &st)
{
    // The option is read once and captured by every row's line, so "on" with rows A and B gives
    // "display on A" and then "display on B".
    std::string option = display_option(f);
    return dlg_run_rows(
        f, st, "Regs/Registers",
        [&option](const std::string &reg) {
            dlg_line line;
            line.lit("display " + option + " ").item("Regs/Registers", reg);
            return line;
        },
        false);
}

void disp_mem_fill(kit::Form *f, dlg_state &st)
{
    regions_fill(f, st);
    access_buttons_off(f);
}

int disp_mem_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("display " + display_option(f) + " ").item("Memory_Space", dlg_row(f, "Memory_Space")).lit(":");
    dlg_add_range(line, f, "Start_Address", "End_Address");
    return dlg_run(f, st, line);
}

// Each capacity list pairs an item with a number and ends at a null item; Add_Watch and Evaluate
// share the first list.
const dlg_capacity expression_capacities[] = {{"Expression", 199}, {nullptr, 0}};
const dlg_capacity list_capacities[] = {{"Address/Address", 199}, {nullptr, 0}};
const dlg_capacity range_capacities[] = {{"Start_Address", 199}, {"End_Address", 19}, {nullptr, 0}};

// Only List/Addr carries 1 for Address, and the other three List choices carry 0; the list ends at
// a null entry.
const dlg_trigger list_triggers[] = {
    {"List/Addr", "Address", 1}, {"List/Current", "Address", 0}, {"List/Next", "Address", 0},
    {"List/Previous", "Address", 0}, {nullptr, nullptr, 0},
};

}  // namespace

// The table ends at an all-null row. List_File has no fill function, while every other dialog
// fills its lists or buttons before it is shown.
const dlg_desc dlg_show_table[] = {
    {"Add_Watch", expression_capacities, nullptr, nullptr, radix_fill, add_watch_confirm},
    {"Watch_Off", nullptr, nullptr, nullptr, watch_off_fill, watch_off_confirm},
    {"Where", nullptr, nullptr, nullptr, where_fill, where_confirm},
    {"Evaluate", expression_capacities, nullptr, nullptr, radix_fill, evaluate_confirm},
    {"List_File", list_capacities, list_triggers, nullptr, nullptr, list_confirm},
    {"Disassemble", range_capacities, nullptr, nullptr, regions_fill, disassemble_confirm},
    {"Disp_Reg", nullptr, nullptr, nullptr, disp_reg_fill, disp_reg_confirm},
    {"Disp_Mem", range_capacities, nullptr, nullptr, disp_mem_fill, disp_mem_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
