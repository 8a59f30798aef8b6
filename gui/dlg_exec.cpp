// The execution dialogs: go, step, trace, next, finish and until on the
// devices chosen in them; up, down and wait on the current device.  Counts
// carry the decimal marker, so they mean the same in every input radix.
#include "gui/dlg_core.h"
#include "target/device.h"

namespace {

// Shared by every device-run dialog. It puts Dv0..Dv31 on a new model with nothing selected, so a
// confirm with no selection runs once on the current device.
void devices_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Device/Devices", dlg_device_rows()); }

void go_fill(kit::Form *f, dlg_state &st)
{
    devices_fill(f, st);
    // Only enabled breakpoints are offered. When there are none, Go_Break is disabled, dlg_checked
    // treats it as clear, and no breakpoint part is composed.
    std::vector<std::string> rows = dlg_number_rows(dlg_breakpoint_numbers(1));
    dlg_fill_list(f, "To/Break_Num", rows);
    if (rows.empty()) dlg_set_enabled(f, "Go_Break", false);
}

int go_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("go ");
    // Reset gives "go r". Otherwise the address text is sent as typed, even when empty.
    if (dlg_is_set(f, "From/Go_From/Reset")) line.lit("r");
    else line.item("From/Address", dlg_text(f, "From/Address"));
    // A disabled check box (no enabled breakpoint) counts as clear.
    if (dlg_checked(f, "Go_Break")) {
        // Appends " <breakpoint row> :`<count>". The backquote marks the count as decimal, so a
        // count of 10 means ten in any input radix.
        line.lit(" ").item("To/Break_Num", dlg_row(f, "To/Break_Num")).lit(" :`");
        line.item("To/Count", std::to_string(dlg_value(f, "To/Count")));
    }
    return dlg_run_on_devices(f, st, line);
}

// Step, trace and next: Lines is preset when the device shows source.
void counted_fill(kit::Form *f, dlg_state &st)
{
    devices_fill(f, st);
    // Lines is preset when the view mode is 2 or a source window exists. With no current device,
    // Instructions is preset.
    bool source = cur_device_state && (cur_device_state->view_mode == 2 || cur_device_state->source_window);
    dlg_set_radio_named(f, "Increment", source ? "Lines" : "Instructions");
}

int counted_confirm(const char *word, kit::Form *f, dlg_state &st)
{
    dlg_line line;
    // For example, count 5 with Increment position 0 gives "step `5 li", and position 1 gives
    // "in". Any other position leaves the line ending in a space.
    line.lit(word).lit(" `").item("Count", std::to_string(dlg_value(f, "Count"))).lit(" ");
    switch (dlg_radio(f, "Increment")) {
    case 0: line.lit("li"); break;
    case 1: line.lit("in"); break;
    default: break;
    }
    return dlg_run_on_devices(f, st, line);
}

int step_confirm(kit::Form *f, dlg_state &st) { return counted_confirm("step", f, st); }
int trace_confirm(kit::Form *f, dlg_state &st) { return counted_confirm("trace", f, st); }
int next_confirm(kit::Form *f, dlg_state &st) { return counted_confirm("next", f, st); }

int finish_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("finish");
    return dlg_run_on_devices(f, st, line);
}

int until_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("until ").item("Address", dlg_text(f, "Address"));
    return dlg_run_on_devices(f, st, line);
}

int frames_confirm(const char *word, kit::Form *f, dlg_state &st)
{
    dlg_line line;
    // up and down go through dlg_run alone, so they act only on the current device, not on
    // selected devices.
    line.lit(word).lit(" `").item("Count", std::to_string(dlg_value(f, "Count")));
    return dlg_run(f, st, line);
}

int up_confirm(kit::Form *f, dlg_state &st) { return frames_confirm("up", f, st); }
int down_confirm(kit::Form *f, dlg_state &st) { return frames_confirm("down", f, st); }

int wait_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("wait");
    // With Forever set, the line is just "wait"; otherwise it is "wait `<count>", with the count
    // in decimal.
    if (!dlg_is_set(f, "Forever")) line.lit(" `").item("Count", std::to_string(dlg_value(f, "Count")));
    return dlg_run(f, st, line);
}

const dlg_capacity go_capacities[] = {{"From/Address", 99}, {nullptr, 0}};
const dlg_capacity until_capacities[] = {{"Address", 99}, {nullptr, 0}};

// Reset disables the address field and its label, and Location enables them again. Go_Break
// enables the To group.
const dlg_trigger go_triggers[] = {
    {"Go_Break", "To", 1},
    {"From/Go_From/Reset", "From/Address", 0},
    {"From/Go_From/Reset", "From/Address_Lab", 0},
    {"From/Go_From/Location", "From/Address", 1},
    {"From/Go_From/Location", "From/Address_Lab", 1},
    {nullptr, nullptr, 0},
};
// Setting Forever disables Count. Clearing the check box does the reverse and enables Count again.
const dlg_trigger wait_triggers[] = {{"Forever", "Count", 0}, {nullptr, nullptr, 0}};

}  // namespace

const dlg_desc dlg_exec_table[] = {
    {"Go_KMR", go_capacities, go_triggers, nullptr, go_fill, go_confirm},
    {"Step_KMR", nullptr, nullptr, nullptr, counted_fill, step_confirm},
    {"Trace_KMR", nullptr, nullptr, nullptr, counted_fill, trace_confirm},
    {"Next_KMR", nullptr, nullptr, nullptr, counted_fill, next_confirm},
    {"Finish_KMR", nullptr, nullptr, nullptr, devices_fill, finish_confirm},
    {"Until_KMR", until_capacities, nullptr, nullptr, devices_fill, until_confirm},
    {"Up", nullptr, nullptr, nullptr, nullptr, up_confirm},
    {"Down", nullptr, nullptr, nullptr, nullptr, down_confirm},
    {"Wait", nullptr, wait_triggers, nullptr, nullptr, wait_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
