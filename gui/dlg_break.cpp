// The breakpoint dialogs: a software (or end-of-file) breakpoint, the
// two-condition hardware breakpoint, and clearing, enabling and disabling
// chosen breakpoints.
#include "engine/run/brk_list.h"
#include "gui/dlg_core.h"

namespace {

// Rows of the hardware dialog's type list, in display order; the selected row's text goes into the
// line as it stands.
const char *const hardware_kinds[] = {"dma", "pa", "xa", "ya"};
// Indexed by the Action radio position; position 3 gives "x", the only action whose command text
// is appended too.
const char *const action_letters[] = {"h", "n", "s", "x", "i1", "i2", "i3", "i4"};

// Condition, count, action and command: the tail both set dialogs share.
void add_tail(dlg_line &line, kit::Form *f)
{
    std::string expression = dlg_text(f, "Expr/Expression");
    line.lit(" ");
    // Trace with expression "a>1", count 3, action 3 and command "go": the tail reads " t(a>1) `3
    // x go". An empty expression drops the t(...) part, but the surrounding spaces stay.
    if (!expression.empty()) line.lit("t(").item("Expr/Expression", expression).lit(")");
    line.lit(" `").item("Count", std::to_string(dlg_value(f, "Count"))).lit(" ");
    int action = dlg_radio(f, "Action");
    // A position outside 0 to 7 adds no letter, and the line is still sent.
    if (action >= 0 && action < 8) line.lit(action_letters[action]);
    line.lit(" ");
    if (action == 3) line.item("Cmd/Command_Text", dlg_text(f, "Cmd/Command_Text"));
}

// The number is preset to the first free breakpoint; the type list takes the first 17 entries of
// break_condition_names.
void sw_fill(kit::Form *f, dlg_state &)
{
    dlg_set_value(f, "Number", dlg_next_free_breakpoint());
    std::vector<std::string> types(break_condition_names, break_condition_names + 17);
    dlg_fill_list(f, "Type/Bp_Type", types);
    // Input streams only; Eof is disabled when there are none, since an end-of-file breakpoint
    // needs a stream to name.
    std::vector<std::string> streams = dlg_number_rows(dlg_stream_numbers(0));
    dlg_fill_list(f, "File/File", streams);
    dlg_set_enabled(f, "Eof", !streams.empty());
}

// Composes "break #`N eof <stream>" when Eof is checked, otherwise "break #`N <type> <address>",
// followed by the shared tail.
int sw_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("break #`").item("Number", std::to_string(dlg_value(f, "Number"))).lit(" ");
    if (dlg_checked(f, "Eof")) line.lit("eof ").item("File/File", dlg_row(f, "File/File"));
    else line.item("Type/Bp_Type", dlg_row(f, "Type/Bp_Type")).lit(" ").item("Addr/Addr", dlg_text(f, "Addr/Addr"));
    add_tail(line, f);
    if (!dlg_run(f, st, line)) return 0;
    // After a successful run the number moves on, so a second Apply does not reuse the breakpoint
    // just set.
    dlg_set_value(f, "Number", dlg_next_free_breakpoint());
    return 1;
}

// Both conditions draw on one region list; a name split over several regions appears once.
void hw_fill(kit::Form *f, dlg_state &)
{
    dlg_set_value(f, "Number", dlg_next_free_breakpoint());
    dlg_fill_list(f, "Type/Bp_Type", std::vector<std::string>(hardware_kinds, hardware_kinds + 4));
    dlg_fill_list(f, "Type/Bp_Space", dlg_region_rows());
}

// A condition's access by the position of its button: r, w, rw.
void add_access(dlg_line &line, kit::Form *f, const std::string &group)
{
    // An unchecked or unknown position adds no access letters.
    static const char *const access[] = {"r", "w", "rw"};
    int a = dlg_radio(f, (group + "/Access").c_str());
    if (a >= 0 && a < 3) line.lit(access[a]);
}

// Its comparison: "qualifier region:address".
void add_comparison(dlg_line &line, kit::Form *f, const char *addr_item, const std::string &group,
                    const std::string &region)
{
    // An unknown qualifier position falls back to "==" so the comparison always has an operator.
    static const char *const qualifier[] = {"==", "!=", ">", "<"};
    int q = dlg_radio(f, (group + "/Qualifier").c_str());
    line.lit(q >= 0 && q < 4 ? qualifier[q] : "==").lit(" ");
    // Region names go whole: a cut one could name another region.
    line.item("Type/Bp_Space", region).lit(":").item(addr_item, dlg_text(f, addr_item));
}

// Example line: "break #`2 r pa == x:100 and w != x:200 `1 h ". The region row is read once and
// used in both comparisons.
int hw_confirm(kit::Form *f, dlg_state &st)
{
    static const char *const joins[] = {"and", "or", "then"};
    std::string region = dlg_row(f, "Type/Bp_Space");
    int option = dlg_radio(f, "Option");
    dlg_line line;
    line.lit("break #`").item("Number", std::to_string(dlg_value(f, "Number"))).lit(" ");
    add_access(line, f, "First_Condition");
    line.lit(" ").item("Type/Bp_Type", dlg_row(f, "Type/Bp_Type")).lit(" ");
    add_comparison(line, f, "First_Condition/Addr", "First_Condition", region);
    line.lit(" ");
    // And, Or and Then are positions 0 to 2; position 3 (Only) adds no join word.
    if (option >= 0 && option < 3) line.lit(joins[option]);
    line.lit(" ");
    // With Only the second condition is left out; otherwise it is read even
    // while its group is disabled.
    if (option != 3) {
        // Both conditions carry their own access and qualifier but share the type chosen once.
        add_access(line, f, "Second_Condition");
        line.lit(" ");
        add_comparison(line, f, "Second_Condition/Addr", "Second_Condition", region);
    } else {
        line.lit(" ");
    }
    add_tail(line, f);
    if (!dlg_run(f, st, line)) return 0;
    dlg_set_value(f, "Number", dlg_next_free_breakpoint());
    return 1;
}

// The number lists: every breakpoint, the disabled ones, the enabled ones.
void clear_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Number", dlg_number_rows(dlg_breakpoint_numbers(-1))); }
// dlg_breakpoint_numbers takes -1 for every breakpoint, 0 for the disabled ones and 1 for the
// enabled ones, so each list offers only the rows its command can change.
void enable_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Number", dlg_number_rows(dlg_breakpoint_numbers(0))); }
void disable_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Number", dlg_number_rows(dlg_breakpoint_numbers(1))); }

// Runs "break #`N" plus tail for each selected row, stopping at the first refused line, and
// refills the list after all of them succeed.
int each_breakpoint(kit::Form *f, dlg_state &st, const char *tail)
{
    return dlg_run_rows(
        f, st, "Number",
        [tail](const std::string &row) {
            dlg_line line;
            line.lit("break ").item("Number", row).lit(tail);
            return line;
        },
        true);
}

// " off" clears, " e" enables and " d" disables.
int clear_confirm(kit::Form *f, dlg_state &st) { return each_breakpoint(f, st, " off"); }
int enable_confirm(kit::Form *f, dlg_state &st) { return each_breakpoint(f, st, " e"); }
int disable_confirm(kit::Form *f, dlg_state &st) { return each_breakpoint(f, st, " d"); }

// Byte limits for the named text items, applied in open_desc; the null row ends the table.
const dlg_capacity sw_capacities[] = {
    {"Expr/Expression", 89}, {"Cmd/Command_Text", 99}, {"Addr/Addr", 99}, {nullptr, 0}};
const dlg_capacity hw_capacities[] = {{"First_Condition/Addr", 19}, {"Second_Condition/Addr", 19},
                                      {"Expr/Expression", 89},      {"Cmd/Command_Text", 99},
                                      {nullptr, 0}};

// Clicking Command enables the command text; every other action disables it.
#define ACTION_TRIGGERS                                                                                  \
    {"Action/Command", "Cmd", 1}, {"Action/Halt", "Cmd", 0}, {"Action/Note", "Cmd", 0},                  \
        {"Action/Show", "Cmd", 0}, {"Action/Inc1", "Cmd", 0}, {"Action/Inc2", "Cmd", 0},                 \
        {"Action/Inc3", "Cmd", 0}, {"Action/Inc4", "Cmd", 0}

// Checking Eof enables the stream list and disables type and address; unchecking reverses each
// row.
const dlg_trigger sw_triggers[] = {
    {"Eof", "File", 1}, {"Eof", "Type", 0}, {"Eof", "Addr", 0}, ACTION_TRIGGERS, {nullptr, nullptr, 0},
};
// And, Or and Then enable the second condition's group; Only disables it.
const dlg_trigger hw_triggers[] = {
    {"Option/And", "Second_Condition", 1},  {"Option/Or", "Second_Condition", 1},
    {"Option/Then", "Second_Condition", 1}, {"Option/Only", "Second_Condition", 0},
    ACTION_TRIGGERS,                        {nullptr, nullptr, 0},
};

#undef ACTION_TRIGGERS

}  // namespace

// The break group's dialogs, found by resource name through dlg_find; the null row ends the table.
const dlg_desc dlg_break_table[] = {
    {"Set_SW_Break", sw_capacities, sw_triggers, nullptr, sw_fill, sw_confirm},
    {"Set_HW_Break_784", hw_capacities, hw_triggers, nullptr, hw_fill, hw_confirm},
    {"Clear_Break", nullptr, nullptr, nullptr, clear_fill, clear_confirm},
    {"Enable_Break", nullptr, nullptr, nullptr, enable_fill, enable_confirm},
    {"Disable_Break", nullptr, nullptr, nullptr, disable_fill, disable_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
