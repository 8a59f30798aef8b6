// The file and stream dialogs: closing logs, ending and setting
// redirections, binding and unbinding peripheral stream files, saving a
// memory block and loading a COFF file.
#include "engine/session/sess_print.h"
#include "gui/dlg_core.h"
#include "target/device.h"
#include "target/path_search.h"

namespace {

// The fixed sequences try every text, also after a refusal.
int run_each(kit::Form *f, dlg_state &st, const char *const boxes[3], const char *const texts[3])
{
    // boxes[i] and texts[i] are paired. A disabled box counts as clear, so the command of an
    // unavailable item is never sent.
    for (int i = 0; i < 3; i++) {
        if (!dlg_checked(f, boxes[i])) continue;
        dlg_line line;
        line.lit(texts[i]);
        dlg_run(f, st, line);
        // st.form is a QPointer and is cleared when the form is destroyed. If the form is gone or
        // replaced after a run, the loop stops rather than reading its boxes again.
        if (st.form != f) break;
    }
    return 1;
}

const char *const log_boxes[3] = {"File_Type/Commands", "File_Type/Session", "File_Type/Source"};
const char *const log_texts[3] = {"log off c", "log off s", "log off v"};

void log_close_fill(kit::Form *f, dlg_state &)
{
    // Each box is enabled only while its log is open. Profile is always disabled, so checking it
    // sends nothing.
    dlg_set_enabled(f, log_boxes[0], command_log != nullptr);
    dlg_set_enabled(f, log_boxes[1], cur_device_state && cur_device_state->log.file);
    dlg_set_enabled(f, log_boxes[2], cur_device_state && cur_device_state->log_status_line);
    dlg_set_enabled(f, "File_Type/Profile", false);
}

int log_close_confirm(kit::Form *f, dlg_state &st)
{
    run_each(f, st, log_boxes, log_texts);
    // The refill runs only while this form still exists. It disables the boxes of the logs just
    // closed.
    if (st.form == f) log_close_fill(f, st);
    return 1;
}

const char *const redir_boxes[3] = {"Streams/Std_In", "Streams/Std_Out", "Streams/Std_Err"};
const char *const redir_texts[3] = {"redirect stdin off", "redirect stdout off", "redirect stderr off"};

void redir_off_fill(kit::Form *f, dlg_state &)
{
    // Box i is enabled only when redirection slot i is active, in the order stdin, stdout, stderr
    // that redir_texts also uses.
    for (int i = 0; i < 3; i++)
        dlg_set_enabled(f, redir_boxes[i], cur_device_state && cur_device_state->redirections[i].active);
}

int redir_off_confirm(kit::Form *f, dlg_state &st) { return run_each(f, st, redir_boxes, redir_texts); }

int redir_stream_confirm(kit::Form *f, dlg_state &st)
{
    static const char *const streams[] = {"stdin", "stdout", "stderr"};
    // A position outside 0..2 leaves the stream word empty. The file name goes through quoted,
    // which refuses a name containing a double quote.
    int position = dlg_radio(f, "Stream");
    dlg_line line;
    line.lit("redirect ").lit(position >= 0 && position < 3 ? streams[position] : "").lit(" ");
    line.quoted("File_Name/File_Name", dlg_text(f, "File_Name/File_Name"));
    return dlg_run(f, st, line);
}

// Output and input streams share their dialogs' shape.
struct stream_dialog {
    const char *word;      // "output" or "input"
    // 1 for the output dialog and 0 for the input dialog; it picks which stream numbers count as
    // used.
    int output;
    const char *address;   // the address field's path
    const char *target;    // the File/Term radio group
    // Sets how many Radix positions map to a format: 6 for output and 5 for input, so input
    // position 5 adds no format.
    int formats;           // radix buttons offered
};
const stream_dialog output_dialog = {"output", 1, "Addr/Address", "To", 6};
const stream_dialog input_dialog = {"input", 0, "Address/Address", "From", 5};

// Presets Number to the next free stream number in this dialog's direction.
void stream_open_fill(const stream_dialog &s, kit::Form *f) { dlg_set_value(f, "Number", dlg_next_free_stream(s.output)); }

int stream_open_confirm(const stream_dialog &s, kit::Form *f, dlg_state &st)
{
    static const char *const formats[] = {"-rd", "-rf", "-rf", "-rh", "-ru", "-rs"};
    dlg_line line;
    // For example, number 3, target 0 with file f.txt, and Radix position 3 give "output #`3
    // <address> "f.txt" -rh". Positions 1 and 2 both give "-rf".
    line.lit(s.word).lit(" #`").item("Number", std::to_string(dlg_value(f, "Number"))).lit(" ");
    line.item(s.address, dlg_text(f, s.address)).lit(" ");
    int target = dlg_radio(f, s.target);
    if (target == 0) {
        std::string file = dlg_text(f, "File_Name/File_Name");
        // When the File target is chosen with an empty name, this returns 0 without a message.
        if (file.empty()) return 0;
        line.quoted("File_Name/File_Name", file);
    } else if (target == 1) {
        line.lit("term");
    }
    int format = dlg_radio(f, "Radix");
    line.lit(" ").lit(format >= 0 && format < s.formats ? formats[format] : "");
    if (!dlg_run(f, st, line)) return 0;
    // After an accepted run, Number moves to the next free stream, so another confirm opens a new
    // stream instead of reusing the same number.
    stream_open_fill(s, f);
    return 1;
}

void output_open_fill(kit::Form *f, dlg_state &) { stream_open_fill(output_dialog, f); }
void input_open_fill(kit::Form *f, dlg_state &) { stream_open_fill(input_dialog, f); }
int output_open_confirm(kit::Form *f, dlg_state &st) { return stream_open_confirm(output_dialog, f, st); }
int input_open_confirm(kit::Form *f, dlg_state &st) { return stream_open_confirm(input_dialog, f, st); }

// The close dialogs list "#`N" rows for the existing streams on a model owned by the dialog, and
// each row is sent as typed, for example "output #`2 off".
void output_close_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Number", dlg_number_rows(dlg_stream_numbers(1))); }
void input_close_fill(kit::Form *f, dlg_state &st) { dlg_set_model(f, st, "Number", dlg_number_rows(dlg_stream_numbers(0))); }

int stream_close_confirm(const char *word, kit::Form *f, dlg_state &st)
{
    // refill is true: after a loop that ran without a refusal, the fill runs again so the closed
    // streams leave the list.
    return dlg_run_rows(
        f, st, "Number",
        [word](const std::string &row) {
            dlg_line line;
            line.lit(word).lit(" ").item("Number", row).lit(" off");
            return line;
        },
        true);
}

int output_close_confirm(kit::Form *f, dlg_state &st) { return stream_close_confirm("output", f, st); }
int input_close_confirm(kit::Form *f, dlg_state &st) { return stream_close_confirm("input", f, st); }

void save_mem_fill(kit::Form *f, dlg_state &) { dlg_fill_list(f, "Memory_Map", dlg_region_rows()); }

int save_mem_confirm(kit::Form *f, dlg_state &st)
{
    std::string name = dlg_text(f, "File_Name");
    // An empty name returns 0 with no message.
    if (name.empty()) return 0;
    // The kind's extension is added only to a name without one.
    std::string path;
    // file_kind 1 picks ".cld" and any other kind picks ".lod". If path_build fails, the refusal
    // is shown beside File_Name and nothing is sent.
    if (!path_build("", name.c_str(), st.file_kind == 1 ? ".cld" : ".lod", path)) {
        dlg_report(f, st, "File_Name", "File name too long");
        return 0;
    }
    dlg_line line;
    // Unlike dlg_add_range, this always writes "..", even when End_Address is empty.
    line.lit("save ").item("Memory_Map", dlg_row(f, "Memory_Map")).lit(":");
    line.item("Start_Address", dlg_text(f, "Start_Address")).lit("..");
    line.item("End_Address", dlg_text(f, "End_Address")).lit(" ").quoted("File_Name", path);
    return dlg_run(f, st, line);
}

int load_coff_confirm(kit::Form *f, dlg_state &st)
{
    // Position 0 sends "m" and position 1 sends "d"; any other position leaves "load" followed by
    // two spaces before the quoted name.
    static const char *const options[] = {"m", "d"};
    int position = dlg_radio(f, "Load");
    dlg_line line;
    line.lit("load ").lit(position == 0 || position == 1 ? options[position] : "").lit(" ");
    line.quoted("File_Name/File_Name", dlg_text(f, "File_Name/File_Name"));
    return dlg_run(f, st, line);
}

// Capacities include the terminating byte: 199 allows 198 characters, and 139 allows 138.
const dlg_capacity redir_capacities[] = {{"File_Name/File_Name", 199}, {nullptr, 0}};
const dlg_capacity output_capacities[] = {{"Addr/Address", 49}, {"File_Name/File_Name", 139}, {nullptr, 0}};
const dlg_capacity input_capacities[] = {{"Address/Address", 49}, {"File_Name/File_Name", 139}, {nullptr, 0}};
const dlg_capacity save_capacities[] = {
    {"Start_Address", 255}, {"End_Address", 255}, {"File_Name", 255}, {nullptr, 0}};
const dlg_capacity load_capacities[] = {{"File_Name/File_Name", 255}, {nullptr, 0}};

const dlg_trigger output_triggers[] = {{"To/File", "File_Name", 1}, {"To/Term", "File_Name", 0}, {nullptr, nullptr, 0}};
const dlg_trigger input_triggers[] = {
    {"From/File", "File_Name", 1}, {"From/Term", "File_Name", 0}, {nullptr, nullptr, 0}};

// Each chooser has a fixed file kind, except Save_Mem's -1, which uses the kind the dialog was
// opened with. That same kind, st.file_kind, also picks the extension added when saving.
const dlg_chooser redir_chooser = {"File_Name/Select_File", "File_Name/File_Name", 8, 0};
const dlg_chooser output_chooser = {"File_Name/Select_File", "File_Name/File_Name", 2, 0};
const dlg_chooser input_chooser = {"File_Name/Select_File", "File_Name/File_Name", 2, 1};
const dlg_chooser save_chooser = {"File", "File_Name", -1, 0};
const dlg_chooser load_chooser = {"File_Name/Select_File", "File_Name/File_Name", 1, 1};

}  // namespace

// The all-null row ends the table. Every open dialog here, and Save_Mem, has a chooser for its
// file name.
const dlg_desc dlg_file_table[] = {
    {"Load_COFF", load_capacities, nullptr, &load_chooser, nullptr, load_coff_confirm},
    {"Save_Mem", save_capacities, nullptr, &save_chooser, save_mem_fill, save_mem_confirm},
    {"Input_Open_KMR", input_capacities, input_triggers, &input_chooser, input_open_fill, input_open_confirm},
    {"Input_Close", nullptr, nullptr, nullptr, input_close_fill, input_close_confirm},
    {"Output_Open_KMR", output_capacities, output_triggers, &output_chooser, output_open_fill, output_open_confirm},
    {"Output_Close", nullptr, nullptr, nullptr, output_close_fill, output_close_confirm},
    {"Redir_Stream", redir_capacities, nullptr, &redir_chooser, nullptr, redir_stream_confirm},
    {"Redir_Off", nullptr, nullptr, nullptr, redir_off_fill, redir_off_confirm},
    {"Log_Close", nullptr, nullptr, nullptr, log_close_fill, log_close_confirm},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
