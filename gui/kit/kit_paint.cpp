#include "gui/kit/kit_paint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

namespace kit {
namespace {

// A window whose frames are dear gets them further apart, so that painting
// takes at most about 1/PAINT_SHARE of the time while it keeps changing;
// never less often than every MAX_INTERVAL_MS.
constexpr double PAINT_SHARE = 20;
constexpr double MAX_INTERVAL_MS = 250;

class PaintPacer : public QObject {
  public:
    double interval_ms = 0;
    long made = 0, held = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest || interval_ms <= 0 || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        auto found = windows_.find(w);
        if (found == windows_.end()) {
            found = windows_.emplace(w, window_pace{}).first;
            connect(w, &QObject::destroyed, this, [this, w] { windows_.erase(w); });
        }
        window_pace &p = found->second;
        if (p.painting) return false;  // our own request, made below
        qint64 now = clock_.elapsed();
        double wait = p.last_valid ? interval_of(p) - double(now - p.last) : 0;
        if (wait <= 0) {
            paint(w);
            return true;
        }
        // Too soon after the previous frame: the request is eaten and made
        // again when the interval is over.  Qt keeps the marked regions and
        // does not post another request meanwhile, so one frame shows them all.
        ++held;
        if (!p.armed) {
            p.armed = true;
            QPointer<QWidget> alive(w);
            int ms = int(wait + 0.999);
            QTimer::singleShot(ms < 1 ? 1 : ms, this, [this, alive] {
                if (!alive) return;
                if (auto it = windows_.find(alive.data()); it != windows_.end()) it->second.armed = false;
                paint(alive);
            });
        }
        return true;
    }

    PaintPacer() { clock_.start(); }

  private:
    struct window_pace {
        qint64 last = 0;
        double cost_ms = 0;  // of the recent frames, smoothed
        bool last_valid = false, armed = false, painting = false;
    };

    double interval_of(const window_pace &p) const
    {
        return std::max(interval_ms, std::min(MAX_INTERVAL_MS, p.cost_ms * PAINT_SHARE));
    }

    // The frame is made now (sent, not posted), with every region marked
    // since; its cost paces the next ones.
    void paint(QWidget *w)
    {
        QPointer<QWidget> alive(w);
        auto it = windows_.find(w);
        if (it == windows_.end()) return;
        ++made;
        it->second.painting = true;
        QElapsedTimer took;
        took.start();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(w, &request);
        if (!alive) return;
        it = windows_.find(w);
        if (it == windows_.end()) return;
        window_pace &p = it->second;
        p.painting = false;
        double cost = double(took.nsecsElapsed()) / 1e6;
        p.cost_ms = p.last_valid ? (p.cost_ms + cost) / 2 : cost;
        p.last = clock_.elapsed();
        p.last_valid = true;
    }

    QElapsedTimer clock_;
    std::unordered_map<QWidget *, window_pace> windows_;
};

PaintPacer *pacer = nullptr;

}  // namespace

void pacePaints(double seconds)
{
    if (!pacer) {
        if (!qApp) return;
        pacer = new PaintPacer;
        pacer->setParent(qApp);
        qApp->installEventFilter(pacer);
        QObject::connect(qApp, &QObject::destroyed, [] { pacer = nullptr; });
    }
    pacer->interval_ms = seconds > 0 ? seconds * 1000.0 : 0;
}

double paintInterval() { return pacer ? pacer->interval_ms / 1000.0 : 0; }
long paintsMade() { return pacer ? pacer->made : 0; }
long paintsHeld() { return pacer ? pacer->held : 0; }

}  // namespace kit
