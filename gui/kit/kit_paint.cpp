#include "gui/kit/kit_paint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <unordered_map>

namespace kit {
namespace {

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
        if (p.releasing) return false;
        qint64 now = clock_.elapsed();
        if (!p.last_valid || double(now - p.last) >= interval_ms) {
            p.last = now;
            p.last_valid = true;
            ++made;
            return false;
        }
        // Too soon after the previous frame: the request is eaten and made
        // again when the interval is over.  Qt keeps the marked regions and
        // does not post another request meanwhile, so one frame shows them all.
        ++held;
        if (!p.armed) {
            p.armed = true;
            QPointer<QWidget> alive(w);
            int wait = int(interval_ms - double(now - p.last) + 0.999);
            QTimer::singleShot(wait < 1 ? 1 : wait, this, [this, alive] { release(alive); });
        }
        return true;
    }

    PaintPacer() { clock_.start(); }

  private:
    struct window_pace {
        qint64 last = 0;
        bool last_valid = false, armed = false, releasing = false;
    };

    void release(QPointer<QWidget> w)
    {
        if (!w) return;
        auto it = windows_.find(w.data());
        if (it == windows_.end()) return;
        it->second.armed = false;
        it->second.last = clock_.elapsed();
        it->second.last_valid = true;
        ++made;
        // Sent, not posted: the frame is made now, with every region marked
        // since the request that was held back.
        it->second.releasing = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(w.data(), &request);
        if (w)
            if (auto again = windows_.find(w.data()); again != windows_.end()) again->second.releasing = false;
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
