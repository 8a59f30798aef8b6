// The device dialogs: make one device current, or configure several (type
// and chain connection, on, off, remove) with the "device" command.
#include "gui/dlg_core.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

// Lists Dv0..Dv31 and selects the current device's row. If no row matches, dlg_select_text returns
// false and the first row stays selected.
void set_device_fill(kit::Form *f, dlg_state &)
{
    dlg_fill_list(f, "Dev_List", dlg_device_rows());
    dlg_select_text(f, "Dev_List", "Dv" + std::to_string(current_device));
}

int set_device_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    // Sends "device <row>" with the selected row's text, for example "device Dv3".
    line.lit("device ").item("Dev_List", dlg_row(f, "Dev_List"));
    return dlg_run(f, st, line);
}

// Produces the rows stem0 up to stem(count-1); for example, numbered("vl", 3) gives vl0, vl1, vl2.
std::vector<std::string> numbered(const char *stem, int count)
{
    std::vector<std::string> rows;
    for (int i = 0; i < count; i++) rows.push_back(stem + std::to_string(i));
    return rows;
}

void jtag_fill(kit::Form *f, dlg_state &st)
{
    dlg_set_model(f, st, "Device/Devices", dlg_device_rows());
    std::vector<std::string> types;
    // Reads types until the first null slot or device_type_slots, whichever comes first, so
    // entries after a null slot are not listed.
    for (int i = 0; i < device_type_slots && device_types[i]; i++) types.push_back(device_types[i]->name);
    dlg_fill_list(f, "Dev_Type/Device_Type", types);
    // Selects the current type when there is one; otherwise the first row stays selected.
    if (cur_device_type) dlg_select_text(f, "Dev_Type/Device_Type", cur_device_type->name);
    dlg_fill_list(f, "Dev_Type/VL", numbered("vl", 8));
    dlg_fill_list(f, "Dev_Type/TMS", numbered("tms", 2));
    dlg_fill_list(f, "Dev_Type/Chain_Pos", numbered("pos", 24));
}

int jtag_confirm(kit::Form *f, dlg_state &st)
{
    // The option is composed once; each selected device gets its own line.
    int option = dlg_radio(f, "Option");
    // f and the option are captured by value. Option 0 sends "device <dev> <vl> <tms> <pos>
    // <type>"; options 1..3 end in "on", "off" or "x"; any other option leaves a trailing space.
    // With no device selected, this returns 0 without a message.
    return dlg_run_rows(
        f, st, "Device/Devices",
        [f, option](const std::string &device) {
            dlg_line line;
            line.lit("device ").item("Device/Devices", device).lit(" ");
            switch (option) {
            case 0:
                line.item("Dev_Type/VL", dlg_row(f, "Dev_Type/VL")).lit(" ");
                line.item("Dev_Type/TMS", dlg_row(f, "Dev_Type/TMS")).lit(" ");
                line.item("Dev_Type/Chain_Pos", dlg_row(f, "Dev_Type/Chain_Pos")).lit(" ");
                line.item("Dev_Type/Device_Type", dlg_row(f, "Dev_Type/Device_Type"));
                break;
            case 1: line.lit("on"); break;
            case 2: line.lit("off"); break;
            case 3: line.lit("x"); break;
            default: break;
            }
            return line;
        },
        false);
}

// Type enables the Dev_Type group and On, Off and Remove disable it, since only option 0 reads
// those lists. A radio button that becomes unselected changes nothing, so each button needs its
// own row.
const dlg_trigger jtag_triggers[] = {
    {"Option/Type", "Dev_Type", 1}, {"Option/On", "Dev_Type", 0},     {"Option/Off", "Dev_Type", 0},
    {"Option/Remove", "Dev_Type", 0}, {nullptr, nullptr, 0},
};

}  // namespace

const dlg_desc dlg_device_table[] = {
    {"Set_Device", nullptr, nullptr, nullptr, set_device_fill, set_device_confirm},
    {"Device_JTAG", nullptr, jtag_triggers, nullptr, jtag_fill, jtag_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
