// The dialogs that open numbered windows: watch, memory and register.
// After a successful run each comes to the front again, above the window it
// has just opened, ready for the next one.
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdio>

#include "gui/dlg_core.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

int run_and_raise(kit::Form *f, dlg_state &st, const dlg_line &line)
{
    if (!dlg_run(f, st, line)) return 0;
    if (st.form == f) f->raise();
    return 1;
}

void watch_fill(kit::Form *f, dlg_state &) { dlg_radix_buttons(f); }

int watch_confirm(kit::Form *f, dlg_state &st)
{
    std::string expression = dlg_text(f, "Expression");
    if (expression.empty()) {
        dlg_report(f, st, "Expression", "Empty expression string");
        return 0;
    }
    dlg_line line;
    line.lit("wwatch win").item("Win_Num", std::to_string(dlg_value(f, "Win_Num"))).lit(" ");
    line.lit(dlg_watch_letter(f)).lit(" ").item("Expression", expression);
    return run_and_raise(f, st, line);
}

// "name $low; low..high, description": the part after ";" is a comment to
// the command and only informs the user.
void memory_fill(kit::Form *f, dlg_state &)
{
    std::vector<std::string> rows;
    if (cur_device_type) {
        uint32_t mask = (dev_caps() & 0x800u) ? 0xffffu : 0xffffffffu;
        const char *const *help = cur_core_record ? cur_core_record->region_help_table : nullptr;
        for (int i = 0; i < cur_device_type->region_count; i++) {
            const memory_region &r = cur_device_type->regions[i];
            const char *text = help && r.code >= 0 && r.code < REGION_CODE_TABLE && help[r.code] ? help[r.code] : "";
            char row[256];
            std::snprintf(row, sizeof row, "%s $%lx; %lx..%lx, %s", r.name, (unsigned long)(r.low & mask),
                          (unsigned long)(r.low & mask), (unsigned long)(r.high & mask), text);
            rows.push_back(row);
        }
    }
    dlg_fill_list(f, "Memory_Map", rows);
    // Each row is read whole: the list is as wide as its longest row, as far
    // as the screen allows.
    if (auto *l = f->itemAs<QListWidget>("Memory_Map")) {
        int need = l->sizeHintForColumn(0) + 2 * l->frameWidth() +
                   l->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
        if (QScreen *screen = l->screen()) need = std::min(need, screen->availableGeometry().width() - 80);
        l->setMinimumWidth(need);
    }
}

int memory_confirm(kit::Form *f, dlg_state &st)
{
    // The row's range and description only inform the user: the line that
    // runs, and the session and the history with it, take the region and
    // its address.
    std::string row = dlg_row(f, "Memory_Map");
    if (size_t semicolon = row.find(';'); semicolon != std::string::npos) row.erase(semicolon);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    dlg_line line;
    line.lit("wmemory ").item("Memory_Map", row);
    return run_and_raise(f, st, line);
}

void register_fill(kit::Form *f, dlg_state &)
{
    std::vector<std::string> rows;
    if (cur_device_type)
        for (int g = 0; g < cur_device_type->group_count; g++) rows.push_back(cur_device_type->groups[g].name);
    dlg_fill_list(f, "Peripheral", rows);
}

int register_confirm(kit::Form *f, dlg_state &st)
{
    dlg_line line;
    line.lit("wregister ").item("Peripheral", dlg_row(f, "Peripheral"));
    return run_and_raise(f, st, line);
}

const dlg_capacity watch_capacities[] = {{"Expression", 199}, {nullptr, 0}};

}  // namespace

const dlg_desc dlg_window_table[] = {
    {"Watch_Win", watch_capacities, nullptr, nullptr, watch_fill, watch_confirm},
    {"Memory_Win", nullptr, nullptr, nullptr, memory_fill, memory_confirm},
    {"Register_Win", nullptr, nullptr, nullptr, register_fill, register_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
