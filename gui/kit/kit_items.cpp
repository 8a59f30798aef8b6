#include "gui/kit/kit_items.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gui/kit/kit_app.h"

namespace kit {

QFont fontFromSpec(const std::string &spec)
{
    // The values run from their key to the next "-face:" or "-size:", so a
    // family or face with dashes of its own ("Noto Sans-Mono") stays whole.
    auto value_of = [&spec](const std::string &key) -> std::string {
        size_t at = spec.find(key);
        if (at == std::string::npos) return {};
        size_t start = at + key.size(), end = std::min(spec.find("-face:", start), spec.find("-size:", start));
        return spec.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    std::string family = value_of("family:"), face = value_of("-face:");
    int size = std::atoi(value_of("-size:").c_str());
    QFont f;
    if (family.empty() || family == "fixedsys") {
        f = fixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    } else {
        f = QFont(QString::fromStdString(family));
    }
    if (!face.empty()) f.setStyleName(QString::fromStdString(face));
    if (family == "fixedsys" && size < 8) size = 8;
    if (size > 0) f.setPointSize(size);
    return f;
}

bool fixedByEye(const QFont &f)
{
    QFontMetrics m(f);
    int narrow = m.horizontalAdvance(QLatin1Char('i'));
    return narrow > 0 && narrow == m.horizontalAdvance(QLatin1Char('W')) &&
           narrow == m.horizontalAdvance(QLatin1Char('0'));
}

// The mono families that a desktop or the toolkit's dependencies commonly
// install, most common first.
static const char *const fixed_families[] = {
    "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono", "FreeMono",
    "Nimbus Mono PS",   "Courier New",     "Monospace",
};

QFont fixedFont(const QFont &font)
{
    if (fixedByEye(font)) return font;
    for (const char *family : fixed_families) {
        QFont f = font;
        f.setFamilies({QString::fromLatin1(family)});
        f.setFixedPitch(true);
        f.setStyleHint(QFont::TypeWriter);
        // A family that is not installed resolves to some other one; only a
        // family that is there and lines up will do.
        if (QFontInfo(f).family().compare(QLatin1String(family), Qt::CaseInsensitive) == 0 && fixedByEye(f))
            return f;
    }
    QFont hinted = font;
    hinted.setStyleHint(QFont::TypeWriter);
    hinted.setFixedPitch(true);
    return fixedByEye(hinted) ? hinted : font;
}

std::string fontSpec(const QFont &f)
{
    std::string face = f.styleName().toStdString();
    if (face.empty()) face = f.bold() ? "Bold" : "Regular";
    // Whole points; a font sized in pixels gives the points it comes out at.
    double points = f.pointSizeF() > 0 ? f.pointSizeF() : QFontInfo(f).pointSizeF();
    return "family:" + f.family().toStdString() + "-face:" + face + "-size:" + std::to_string(std::lround(points));
}

int charWidth(const QFont &f) { return std::max(1, QFontMetrics(f).horizontalAdvance(QLatin1Char('M'))); }
qreal charAdvance(const QFont &f) { return std::max<qreal>(1, QFontMetricsF(f).horizontalAdvance(QLatin1Char('M'))); }
int lineHeight(const QFont &f) { return std::max(1, QFontMetrics(f).height()); }

QColor colour(const std::string &spec)
{
    if (spec == "red") return QColor(255, 0, 0);
    if (spec == "blue") return QColor(0, 0, 255);
    if (spec == "magenta") return QColor(255, 0, 255);
    if (spec == "black") return QColor(0, 0, 0);
    if (!spec.empty() && spec[0] == '#') return QColor(QString::fromStdString(spec));
    return QColor();
}

Canvas::Canvas(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Canvas::invalidate()
{
    if (repaint_asked_) return;
    update();
    // Qt drops the update of a hidden canvas (showing it paints it whole).
    repaint_asked_ = isVisible() && updatesEnabled();
}

void Canvas::paintEvent(QPaintEvent *)
{
    repaint_asked_ = false;
    if (!onPaint) return;
    QPainter p(this);
    guarded("canvas", [&] { onPaint(p); });
}

void Canvas::mousePressEvent(QMouseEvent *e)
{
    if (onPress) guarded("canvas", [&] { onPress(e->position().toPoint(), 1); });
}

void Canvas::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (onPress) guarded("canvas", [&] { onPress(e->position().toPoint(), 2); });
}

void Canvas::wheelMoves(QScrollBar *bar) { wheel_bar_ = bar; }

void Canvas::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (onResize) guarded("canvas", [&] { onResize(); });
}

void Canvas::wheelEvent(QWheelEvent *e)
{
    // The bar turns the wheel into its own steps and tells its listeners
    // the user moved it, so the text follows as after a click on the bar.
    if (wheel_bar_ && wheel_bar_->isEnabled()) QCoreApplication::sendEvent(wheel_bar_, e);
    else e->ignore();
}

QFont fontToFit(const QFont &font, const QString &text, qreal width, qreal floorPoints)
{
    QFont f = font;
    qreal size = f.pointSizeF();
    if (size <= 0) size = QFontInfo(f).pointSizeF();
    while (size > floorPoints && QFontMetricsF(f).horizontalAdvance(text) > width) {
        size = std::max(floorPoints, size - 0.5);
        f.setPointSizeF(size);
    }
    return f;
}

namespace {

// What styledSet last wrote into a line, kept on the line itself so that a
// new line (a window opened again) starts without one.
const char *const styled_key = "kit_styled_runs";

void forget_runs(QTextEdit *t) { t->setProperty(styled_key, QVariant()); }

// A one-row line keeps its own font size here; its text is drawn at that
// size, or smaller when the line is too narrow for it, but never below the
// floor, where it would no longer be read.
const char *const one_row_key = "kit_one_row_points";
constexpr qreal ONE_ROW_FLOOR_POINTS = 6.0;

void fit_one_row(QTextEdit *t)
{
    QVariant base = t->property(one_row_key);
    if (!base.isValid()) return;
    qreal room = t->viewport()->width() - 2 * t->document()->documentMargin();
    QFont f = t->font();
    f.setPointSizeF(base.toReal());
    f = fontToFit(f, t->toPlainText(), room, ONE_ROW_FLOOR_POINTS);
    if (t->document()->defaultFont() != f) t->document()->setDefaultFont(f);
}

// Watches the line's viewport: it has its new width only once the line's
// own resize has been handled.
class OneRowFit : public QObject {
  public:
    explicit OneRowFit(QTextEdit *line) : QObject(line), line_(line) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) fit_one_row(line_);
        return false;
    }

  private:
    QTextEdit *line_;
};

}  // namespace

void styledOneRow(QWidget *line)
{
    auto *t = qobject_cast<QTextEdit *>(line);
    if (!t || t->property(one_row_key).isValid()) return;
    t->setLineWrapMode(QTextEdit::NoWrap);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qreal points = t->font().pointSizeF();
    if (points <= 0) points = QFontInfo(t->font()).pointSizeF();
    t->setProperty(one_row_key, points);
    int margin = int(std::ceil(t->document()->documentMargin()));
    t->setFixedHeight(QFontMetrics(t->font()).lineSpacing() + 2 * margin + 2 * t->frameWidth());
    t->viewport()->installEventFilter(new OneRowFit(t));
    fit_one_row(t);
}

qreal styledPoints(QWidget *line)
{
    auto *t = qobject_cast<QTextEdit *>(line);
    return t ? t->document()->defaultFont().pointSizeF() : 0;
}

void styledClear(QWidget *line)
{
    if (auto *t = qobject_cast<QTextEdit *>(line)) {
        t->clear();
        forget_runs(t);
    }
}

void styledSet(QWidget *line, const std::vector<std::pair<std::string, bool>> &runs)
{
    auto *t = qobject_cast<QTextEdit *>(line);
    if (!t) return;
    // One key for text and colours: a run's colour flag, its length, its text.
    QByteArray key;
    for (const auto &[text, red] : runs) {
        key += red ? 'r' : 'n';
        key += QByteArray::number(qsizetype(text.size()));
        key += ':';
        key += QByteArray(text.data(), qsizetype(text.size()));
    }
    QVariant was = t->property(styled_key);
    if (was.isValid() && was.toByteArray() == key) return;
    t->clear();
    QTextCursor c(t->document());
    c.beginEditBlock();
    for (const auto &[text, red] : runs) {
        QTextCharFormat fmt;
        fmt.setForeground(red ? QColor(255, 0, 0) : QColor(0, 0, 0));
        c.insertText(QString::fromStdString(text), fmt);  // plain text, never markup
    }
    c.endEditBlock();
    t->setProperty(styled_key, key);
    fit_one_row(t);
}

void styledAdd(QWidget *line, const std::string &text, bool red)
{
    auto *t = qobject_cast<QTextEdit *>(line);
    if (!t) return;
    forget_runs(t);
    QTextCursor c(t->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setForeground(red ? QColor(255, 0, 0) : QColor(0, 0, 0));
    c.insertText(QString::fromStdString(text), fmt);  // plain text, never markup
    fit_one_row(t);
}

std::string styledText(QWidget *line)
{
    auto *t = qobject_cast<QTextEdit *>(line);
    return t ? t->toPlainText().toStdString() : std::string();
}

std::string styledRedText(QWidget *line)
{
    auto *t = qobject_cast<QTextEdit *>(line);
    if (!t) return {};
    std::string out;
    for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (f.charFormat().foreground().color() == QColor(255, 0, 0)) {
                if (!out.empty()) out += "|";
                out += f.text().toStdString();
            }
        }
    return out;
}

void scrollSet(QScrollBar *bar, int minimum, int maximum, int value)
{
    if (!bar) return;
    QSignalBlocker block(bar);
    bar->setRange(minimum, maximum);
    bar->setValue(value);
}

void scrollOnUserMove(QScrollBar *bar, std::function<void(int)> fn)
{
    if (!bar) return;
    // actionTriggered runs before the value moves: read it after.
    QObject::connect(bar, &QScrollBar::actionTriggered, bar, [bar, fn](int) {
        QMetaObject::invokeMethod(bar, [bar, fn] { guarded("scroll", [&] { fn(bar->value()); }); }, Qt::QueuedConnection);
    });
    QObject::connect(bar, &QScrollBar::sliderReleased, bar, [bar, fn] { guarded("scroll", [&] { fn(bar->value()); }); });
}

QMenu *menuNamed(QMainWindow *main, const std::string &name)
{
    return main ? main->findChild<QMenu *>(QString::fromStdString(name)) : nullptr;
}

QAction *entryNamed(QMainWindow *main, const std::string &name)
{
    if (!main) return nullptr;
    if (QMenu *m = menuNamed(main, name)) return m->menuAction();
    return main->findChild<QAction *>(QString::fromStdString(name));
}

void removeEntry(QMainWindow *main, const std::string &name)
{
    QAction *a = entryNamed(main, name);
    if (!a) return;
    for (QObject *o : a->associatedObjects())
        if (auto *w = qobject_cast<QWidget *>(o)) w->removeAction(a);
    a->setVisible(false);
    a->setEnabled(false);
}

void retitleEntry(QMainWindow *main, const std::string &name, const std::string &title, char mnemonic)
{
    QAction *a = entryNamed(main, name);
    if (!a) return;
    QString t = QString::fromStdString(title);
    int at = t.indexOf(QChar(mnemonic), 0, Qt::CaseInsensitive);
    if (at >= 0) t.insert(at, '&');
    a->setText(t);
}

}  // namespace kit
