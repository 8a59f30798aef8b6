#include "gui/kit/kit_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>

#include "gui/kit/kit_app.h"

namespace kit {
namespace {
std::unique_ptr<Store> the_store;
}

std::string Store::path()
{
    const char *env = std::getenv("KMR_STORE");
    if (env && *env) return env;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (dir + "/kmr/kmrgui.json").toStdString();
}

Store &Store::app()
{
    if (!the_store) {
        the_store = std::make_unique<Store>();
        the_store->load();
    }
    return *the_store;
}

void Store::reopen() { the_store.reset(); }

void Store::load()
{
    QFile f(QString::fromStdString(path()));
    if (!f.open(QIODevice::ReadOnly)) return;
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    exists_ = true;
    // A damaged file counts as an empty store rather than stopping the program.
    if (err.error == QJsonParseError::NoError && doc.isObject()) root_ = doc.object();
    else damaged_ = true;
}

bool Store::has(const std::string &key) const { return root_.contains(QString::fromStdString(key)); }

const QJsonValue Store::get(const std::string &key) const { return root_.value(QString::fromStdString(key)); }

bool Store::getInt(const std::string &key, long *out) const
{
    QJsonValue v = get(key);
    if (!v.isDouble()) return false;
    *out = long(v.toDouble());
    return true;
}

void Store::set(const std::string &key, const QJsonValue &value)
{
    root_.insert(QString::fromStdString(key), value);
    exists_ = true;
}

void Store::setInt(const std::string &key, long value) { set(key, QJsonValue(double(value))); }

void Store::remove(const std::string &key) { root_.remove(QString::fromStdString(key)); }

QJsonValue Store::fromRect(const QRect &r)
{
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

bool Store::toRect(const QJsonValue &v, QRect *out)
{
    if (!v.isArray()) return false;
    QJsonArray a = v.toArray();
    if (a.size() != 4) return false;
    int n[4];
    for (int i = 0; i < 4; i++) {
        if (!a[i].isDouble()) return false;
        double d = a[i].toDouble();
        if (d < -32768 || d > 32767 || d != int(d)) return false;
        n[i] = int(d);
    }
    *out = QRect(n[0], n[1], n[2], n[3]);
    return true;
}

void Store::flush()
{
    QString p = QString::fromStdString(path());
    QDir().mkpath(QFileInfo(p).absolutePath());
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly)) throw Error("cannot write " + path());
    f.write(QJsonDocument(root_).toJson());
    if (!f.commit()) throw Error("cannot write " + path());
    exists_ = true;
    damaged_ = false;
}

}  // namespace kit
