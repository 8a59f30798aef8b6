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
    // Only a regular file (or a link to one) is read: opening a pipe would
    // wait for a writer that never comes, and a device is nobody's store.
    QFileInfo info(QString::fromStdString(path()));
    if (info.exists() && !info.isFile()) return;
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) return;
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    exists_ = true;
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        root_ = doc.object();
        return;
    }
    // A damaged file counts as an empty store rather than stopping the
    // program; it is kept under another name, as the next save would write
    // over what the user may still want from it.
    damaged_ = true;
    if (err.error != QJsonParseError::NoError)
        damage_ = err.errorString().toStdString() + " at byte " + std::to_string(err.offset);
    else
        damage_ = "not a set of keyed values";
    f.close();
    setAsideDamaged(f);
}

void Store::setAsideDamaged(QFile &f)
{
    QString base = f.fileName() + ".damaged";
    QString aside = base;
    for (int n = 1; QFile::exists(aside) && n < 1000; n++) aside = base + "-" + QString::number(n);
    if (f.rename(aside)) set_aside_ = aside.toStdString();
    else set_aside_failure_ = f.errorString().toStdString();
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
    // A damaged file that could not be moved aside is the user's to mend.
    if (damaged_ && set_aside_.empty() && QFile::exists(p)) throw Error(path() + ": damaged, not written over");
    if (QFileInfo info(p); info.exists() && !info.isFile()) throw Error(path() + ": not a regular file, not written over");
    if (!QDir().mkpath(QFileInfo(p).absolutePath()))
        throw Error(path() + ": its folder cannot be made");
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly)) throw Error(path() + ": " + f.errorString().toStdString());
    f.write(QJsonDocument(root_).toJson());
    if (!f.commit()) throw Error(path() + ": " + f.errorString().toStdString());
    exists_ = true;
    damaged_ = false;
}

bool Store::writable(std::string *why) const
{
    QFileInfo file(QString::fromStdString(path()));
    if (file.exists()) {
        if (file.isDir()) return *why = "a folder has its name", false;
        if (!file.isFile()) return *why = "it is not a regular file", false;
        if (!file.isWritable()) return *why = "the file is read-only", false;
    }
    // The nearest folder that is there must take the file or the folders
    // still to be made.
    QFileInfo dir(file.absolutePath());
    while (!dir.exists() && !dir.isRoot() && dir.absoluteFilePath() != dir.absolutePath()) dir = QFileInfo(dir.absolutePath());
    if (!dir.isDir()) return *why = dir.absoluteFilePath().toStdString() + " is not a folder", false;
    if (!dir.isWritable()) return *why = dir.absoluteFilePath().toStdString() + " cannot be written", false;
    return true;
}

}  // namespace kit
