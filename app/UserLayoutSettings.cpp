/*
 * Keeps the layouts of all databases in one settings array, each entry tagged with its database's
 * key. Reading filters that array by key, while remembering reads it whole, rebuilds it with the
 * new layout in front and writes it back. The order in the array is therefore the order of last
 * use, and both sides must be given a key made by DatabaseKey.
 */
#include "app/UserLayoutSettings.h"

#include "menu_source/Connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace quorelly {

namespace {

const QString kArray = QStringLiteral("userLayouts");
// Enough for the tables one uses; the oldest of a database go first.
constexpr size_t kPerDatabase = 10;

struct Saved {
    QString database;
    UserLayoutNames names;
};

std::string Text(const QSettings& settings, const QString& key) { return settings.value(key).toString().toStdString(); }

// Returns entries of every database in stored order, unchecked; a missing array gives an empty
// list and a missing value an empty string.
std::vector<Saved> ReadAll(QSettings& settings)
{
    std::vector<Saved> all;
    const int size = settings.beginReadArray(kArray);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        Saved saved;
        saved.database = settings.value(QStringLiteral("database")).toString();
        saved.names.table = Text(settings, QStringLiteral("table"));
        saved.names.id = Text(settings, QStringLiteral("id"));
        saved.names.parent = Text(settings, QStringLiteral("parent"));
        saved.names.text = Text(settings, QStringLiteral("text"));
        saved.names.order = Text(settings, QStringLiteral("order"));
        // Anything but "null", a missing value included, reads as Zero.
        saved.names.topLevel = settings.value(QStringLiteral("topLevel")).toString() == QStringLiteral("null")
                                  ? TopLevel::Null
                                  : TopLevel::Zero;
        all.push_back(std::move(saved));
    }
    settings.endArray();
    return all;
}

bool Usable(const UserLayoutNames& names)
{
    try {
        CheckUserLayoutNames(names);
        return true;
    } catch (const std::exception&) {
        return false; // an entry edited by hand: skipped, not fatal
    }
}

} // namespace

QString DatabaseKey(const std::string& dataSource)
{
    if (Connection::IsServer(dataSource))
        return QString::fromStdString(Connection::Describe(dataSource));
    // Makes "menu.mdb" and "./menu.mdb" one key, whatever folder the program starts in later.
    // Symbolic links are not resolved, so a link and its target have separate keys.
    return QDir::cleanPath(QFileInfo(QFile::decodeName(dataSource.c_str())).absoluteFilePath());
}

std::vector<UserLayoutNames> SavedUserLayouts(QSettings& settings, const QString& database)
{
    std::vector<UserLayoutNames> layouts;
    for (Saved& saved : ReadAll(settings))
        if (saved.database == database && Usable(saved.names))
            layouts.push_back(std::move(saved.names));
    return layouts;
}

void RememberUserLayout(QSettings& settings, const QString& database, const UserLayoutNames& names)
{
    std::vector<Saved> all = ReadAll(settings);
    // The new layout takes the first place and already counts as one of its database's ten.
    std::vector<Saved> kept{{database, names}};
    size_t ofDatabase = 1;
    for (Saved& saved : all) {
        if (saved.database == database) {
            // Drops the older copy of this layout and whatever comes after the tenth. With ten
            // others stored, the new one and the first nine stay. Entries of other databases pass
            // through uncounted.
            if (saved.names == names || ofDatabase == kPerDatabase)
                continue;
            ++ofDatabase;
        }
        kept.push_back(std::move(saved));
    }
    // Clears the old array first, as a shorter list would otherwise leave its surplus entries in
    // the settings.
    settings.remove(kArray);
    settings.beginWriteArray(kArray, static_cast<int>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        const UserLayoutNames& s = kept[i].names;
        settings.setValue(QStringLiteral("database"), kept[i].database);
        settings.setValue(QStringLiteral("table"), QString::fromStdString(s.table));
        settings.setValue(QStringLiteral("id"), QString::fromStdString(s.id));
        settings.setValue(QStringLiteral("parent"), QString::fromStdString(s.parent));
        settings.setValue(QStringLiteral("text"), QString::fromStdString(s.text));
        settings.setValue(QStringLiteral("order"), QString::fromStdString(s.order));
        settings.setValue(QStringLiteral("topLevel"),
                          s.topLevel == TopLevel::Null ? QStringLiteral("null") : QStringLiteral("zero"));
    }
    settings.endArray();
}

} // namespace quorelly
