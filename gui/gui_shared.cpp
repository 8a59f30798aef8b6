/*
 * Splits a file's bytes into pieces of bounded size that end at line ends, and loads those pieces
 * one after another at the end of a text view's document. Also finds the next name in byte order
 * and the lowest unused positive number.
 */
#include "gui/gui_shared.h"
#include "platform/file_open.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <cstdio>
#include <memory>

std::vector<std::string> gui_text_pieces(const std::string &data)
{
    std::vector<std::string> pieces;
    std::string carry;
    size_t pos = 0;
    while (pos < data.size() || !carry.empty()) {
        // room is at least 1, because a carry only holds what follows a line end inside an earlier
        // piece.
        size_t room = TEXT_PIECE_MAX - carry.size();
        std::string piece = carry + data.substr(pos, room);
        // The inner min keeps pos from passing data.size() when only a carry is left.
        pos += std::min(room, data.size() - std::min(pos, data.size()));
        carry.clear();
        bool ended = pos >= data.size();
        if (!ended) {
            size_t cut = piece.find_last_of("\r\n");
            if (cut == std::string::npos) {
                piece += "\n";
            } else {
                // A CR LF pair split by the piece boundary stays whole.
                if (piece[cut] == '\r' && cut + 1 == piece.size() && data[pos] == '\n') {
                    piece += '\n';
                    pos++;
                    cut++;
                }
                // Example: 10000 bytes with a single LF at index 5000. The first piece keeps 5001
                // bytes and carries 2679, so the next read takes only 5001 more.
                carry = piece.substr(cut + 1);
                piece.resize(cut + 1);
            }
        }
        if (!piece.empty()) pieces.push_back(piece);
        if (ended && carry.empty()) break;
    }
    return pieces;
}

bool gui_load_text_file(QPlainTextEdit *view, const std::string &path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(file_open(path.c_str(), "rb"), std::fclose);
    if (!f) return false;
    std::string data;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
    view->clear();
    QTextCursor c(view->document());
    for (const std::string &piece : gui_text_pieces(data)) {
        // Latin-1 maps each byte to one character, so no byte is lost. CR LF and a lone CR then
        // both become LF.
        QString text = QString::fromLatin1(piece.data(), int(piece.size()));
        text.replace("\r\n", "\n").replace('\r', '\n');
        c.movePosition(QTextCursor::End);
        c.insertText(text);
    }
    view->moveCursor(QTextCursor::Start);
    view->verticalScrollBar()->setValue(0);
    return true;
}

int gui_next_name(const std::vector<std::string> &names, int previous)
{
    int best = -1;
    for (int i = 0; i < int(names.size()); i++) {
        // Ties keep the lowest index. Example: {"b","a","c"} with previous 1 gives 0.
        if (previous >= 0 && !(names[i] > names[previous])) continue;
        if (best < 0 || names[i] < names[best]) best = i;
    }
    return best;
}

int gui_next_free_number(const std::vector<int> &sorted)
{
    int want = 1;
    for (int n : sorted) {
        if (n > want) break;
        // Duplicates and values below want are skipped. Example: {1,1,2,4} gives 3.
        if (n == want) want++;
    }
    return want;
}
