// Item helpers: fonts and colours by description string ("family:…-size:…"), drawing canvases,
// styled display lines (plain text in black and red runs), scroll bars whose
// handler runs for user moves only, and menus and palette by name.
#pragma once
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QScrollBar;
class QTextEdit;
class QMainWindow;
class QMenu;
class QAction;

namespace kit {

// "family:fixedsys-size:6" or "family:NAME-face:FACE-size:N".  The fixed
// system family maps to the platform's fixed font (see fixedFont); a size
// below 8 is taken as 8 so the text stays readable.
QFont fontFromSpec(const std::string &spec);
// Whether columns of text line up in the font as a reader sees it: `i`, `W`
// and `0` advance alike.  The toolkit's own pitch flag is not enough: some
// mono families draw every glyph with one advance yet report a variable pitch.
bool fixedByEye(const QFont &font);
// `font` when it is fixed by eye, else the first of the common mono families
// that is, in the same size and face; `font` itself when none of them is.
QFont fixedFont(const QFont &font);
std::string fontSpec(const QFont &font);
int charWidth(const QFont &font);
// How far one character of a fixed font advances, in fractions of a pixel:
// text drawn in runs lines up with its columns only at this step, the
// glyphs being laid out unrounded.
qreal charAdvance(const QFont &font);
// The font in the largest size (from its own down to floorPoints, in half
// points) in which the text is no wider than `width`; the floor size when
// even that is wider.
QFont fontToFit(const QFont &font, const QString &text, qreal width, qreal floorPoints);
int lineHeight(const QFont &font);
// "red", "blue", "magenta", "black", "#rrggbb"; invalid for anything else.
QColor colour(const std::string &spec);

class Canvas : public QWidget {
    Q_OBJECT
  public:
    explicit Canvas(QWidget *parent = nullptr);
    std::function<void(QPainter &)> onPaint;
    std::function<void(QPoint at, int clicks)> onPress;
    // After every change of the canvas's size, however it came (the user,
    // a layout, the program placing its windows).
    std::function<void()> onResize;
    // Asks for a repaint of the whole canvas; asking again before it is
    // made costs nothing (the painter draws what is newest by then).
    void invalidate();
    // The mouse wheel over the canvas moves this scroll bar, as it would
    // over the bar itself (a canvas that shows a scrolled text has one).
    void wheelMoves(QScrollBar *bar);

  protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

  private:
    bool repaint_asked_ = false;
    QPointer<QScrollBar> wheel_bar_;
};

// A read-only line of runs in two styles; the text is never markup.
void styledClear(QWidget *line);
void styledAdd(QWidget *line, const std::string &text, bool red);
// Replaces the whole line with these runs in one edit; the same runs as the
// line shows already cost nothing (the help and error lines are set after
// every command and every stop, mostly to what they show).
void styledSet(QWidget *line, const std::vector<std::pair<std::string, bool>> &runs);
std::string styledText(QWidget *line);
// Keeps a styled line to one row: it never wraps, is one row high, and a
// text wider than the line is drawn in a smaller size until it fits (down
// to a floor where it stays legible).
void styledOneRow(QWidget *line);
// The point size the line draws its text at now.
qreal styledPoints(QWidget *line);
// The red runs, joined by "|", for checks.
std::string styledRedText(QWidget *line);

// Scroll bars: setters never run the handler; the handler runs on user moves.
void scrollSet(QScrollBar *bar, int minimum, int maximum, int value);
void scrollOnUserMove(QScrollBar *bar, std::function<void(int value)> fn);

// Menus and palette of a main window, by object name.
QMenu *menuNamed(QMainWindow *main, const std::string &name);
QAction *entryNamed(QMainWindow *main, const std::string &name);
// Removes an entry (action or submenu) wherever it is.
void removeEntry(QMainWindow *main, const std::string &name);
void retitleEntry(QMainWindow *main, const std::string &name, const std::string &title, char mnemonic);

}  // namespace kit
