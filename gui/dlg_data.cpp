// The data dialogs: display radix of memory ranges and registers, the
// default radix, copying and changing memory, changing registers, and the
// C type of an expression.
#include "gui/dlg_core.h"
#include "target/device.h"

namespace {

// Prepares the radix buttons, puts the register names on a new model owned by the dialog (nothing
// selected), and fills the region list with its first row selected.
void set_radix_fill(kit::Form *f, dlg_state &st)
{
    dlg_radix_buttons(f);
    dlg_set_model(f, st, "Regs/Registers", dlg_register_rows());
    dlg_fill_list(f, "Memory/Memory_Map", dlg_region_rows());
}

int set_radix_confirm(kit::Form *f, dlg_state &st)
{
    // Maps the Radix radio position to a command letter. Positions 2 and 3 both give "f", and any
    // position outside 0..4, such as -1 when no button is set, falls back to "h".
    static const char *const letters[] = {"d", "h", "f", "f", "u"};
    int position = dlg_radio(f, "Radix");
    std::string letter = position >= 0 && position < 5 ? letters[position] : "h";
    int ran = 0;
    // The memory line is sent only when either address field has text; with both empty, only
    // registers are handled. If the memory line is refused, the function returns 0 before any
    // register line is tried.
    if (!dlg_text(f, "Memory/Start_Addr").empty() || !dlg_text(f, "Memory/End_Addr").empty()) {
        dlg_line line;
        line.lit("radix " + letter + " ").item("Memory/Memory_Map", dlg_row(f, "Memory/Memory_Map")).lit(":");
        dlg_add_range(line, f, "Memory/Start_Addr", "Memory/End_Addr");
        if (!dlg_run(f, st, line)) return 0;
        ran = 1;
    }
    // Sends one "radix <letter> <register>" line per selected register, in list order, and the
    // first refusal returns 0. ran stays 0 when no addresses were given and no register is
    // selected, so the confirm then returns 0.
    for (const std::string &reg : dlg_rows(f, "Regs/Registers")) {
        dlg_line line;
        line.lit("radix " + letter + " ").item("Regs/Registers", reg);
        if (!dlg_run(f, st, line)) return 0;
        ran = 1;
    }
    return ran;
}

void def_radix_fill(kit::Form *f, dlg_state &)
{
    static const char *const names[] = {"Binary", "Decimal", "Fractional", "Hexadecimal", "Unsigned"};
    // With no current device the index is 1, which names "Decimal"; an index outside 0..4 also
    // gives "Decimal".
    int radix = cur_device_state ? cur_device_state->radix : 1;
    const char *name = radix >= 0 && radix < 5 ? names[radix] : "Decimal";
    // If the resource has no button by that name under Radix, Decimal is selected instead.
    if (!f->item(std::string("Radix/") + name)) name = "Decimal";
    dlg_set_radio_named(f, "Radix", name);
}

int def_radix_confirm(kit::Form *f, dlg_state &st)
{
    // Only positions 0..3 have letters. Any other position, including none set, sends a bare
    // "radix".
    static const char *const letters[] = {"d", "h", "u", "b"};
    int position = dlg_radio(f, "Radix");
    dlg_line line;
    line.lit("radix ");
    if (position >= 0 && position < 4) line.lit(letters[position]);
    return dlg_run(f, st, line);
}

void copy_fill(kit::Form *f, dlg_state &)
{
    // Both lists get the same region rows, and each starts with its first row selected.
    dlg_fill_list(f, "From/From_Memory_Space", dlg_region_rows());
    dlg_fill_list(f, "To/To_Memory_Space", dlg_region_rows());
}

int copy_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    // Builds "copy <region>:<start>[..<end>] <region>:<start>". Each part records the field it
    // came from, so a refusal is shown beside that field.
    line.lit("copy ").item("From/From_Memory_Space", dlg_row(f, "From/From_Memory_Space")).lit(":");
    dlg_add_range(line, f, "From/From_Start_Address", "From/From_End_Address");
    line.lit(" ").item("To/To_Memory_Space", dlg_row(f, "To/To_Memory_Space")).lit(":");
    line.item("To/To_Start_Address", dlg_text(f, "To/To_Start_Address"));
    return dlg_run(f, st, line);
}

void change_mem_fill(kit::Form *f, dlg_state &) { dlg_fill_list(f, "Memory_Space", dlg_region_rows()); }

int change_mem_confirm(kit::Form *f, dlg_state &st)
{
    // An empty value returns 0 before anything is composed, and no message is shown.
    std::string value = dlg_text(f, "Value");
    if (value.empty()) return 0;
    dlg_line line;
    line.lit("change ").item("Memory_Space", dlg_row(f, "Memory_Space")).lit(":");
    dlg_add_range(line, f, "Start_Address", "End_Address");
    line.lit(" ").item("Value", value);
    return dlg_run(f, st, line);
}

void change_reg_fill(kit::Form *f, dlg_state &st)
{
    dlg_set_model(f, st, "Regs/Registers", dlg_register_rows());
}

int change_reg_confirm(kit::Form *f, dlg_state &st)
{
    std::string value = dlg_text(f, "Value_Text");
    if (value.empty()) return 0;
    // The lambda captures value by reference; this is valid because dlg_run_rows calls it only
    // within this call. It sends one "change <register> <value>" per selected register and stops
    // at the first refusal.
    return dlg_run_rows(
        f, st, "Regs/Registers",
        [&value](const std::string &reg) {
            dlg_line line;
            line.lit("change ").item("Regs/Registers", reg).lit(" ").item("Value_Text", value);
            return line;
        },
        false);
}

int type_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    // The expression is sent even when empty; the check inside dlg_run decides whether it is
    // accepted.
    line.lit("type ").item("Expression", dlg_text(f, "Expression"));
    return dlg_run(f, st, line);
}

// Capacities count a terminating byte, so 99 allows 98 typed characters and 49 allows 48.
const dlg_capacity set_radix_capacities[] = {{"Memory/Start_Addr", 99}, {"Memory/End_Addr", 49}, {nullptr, 0}};
const dlg_capacity copy_capacities[] = {{"From/From_Start_Address", 49},
                                        {"From/From_End_Address", 24},
                                        {"To/To_Start_Address", 49},
                                        {nullptr, 0}};
const dlg_capacity change_mem_capacities[] = {
    {"Start_Address", 255}, {"End_Address", 255}, {"Value", 255}, {nullptr, 0}};
const dlg_capacity change_reg_capacities[] = {{"Value_Text", 49}, {nullptr, 0}};
const dlg_capacity type_capacities[] = {{"Expression", 199}, {nullptr, 0}};

}  // namespace

// The all-null row ends the table. Type has no fill, so its form opens as the resource defines it.
const dlg_desc dlg_data_table[] = {
    {"Set_Radix", set_radix_capacities, nullptr, nullptr, set_radix_fill, set_radix_confirm},
    {"Set_Def_Radix", nullptr, nullptr, nullptr, def_radix_fill, def_radix_confirm},
    {"Copy_Mem", copy_capacities, nullptr, nullptr, copy_fill, copy_confirm},
    {"Change_Mem", change_mem_capacities, nullptr, nullptr, change_mem_fill, change_mem_confirm},
    {"Change_Reg", change_reg_capacities, nullptr, nullptr, change_reg_fill, change_reg_confirm},
    {"Type", type_capacities, nullptr, nullptr, nullptr, type_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
