#include "app/MainForm.h"

#include "app/TimeSeparator.h"
#include "app/UserLayoutSettings.h"
#include "loaders/ElapsedFormat.h"
#include "treeview/MenuTreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace quorelly {

namespace {

// The form's font: "MS Sans Serif" at 11 pixels (8 point) where it exists,
// else a sans-serif with the same metrics as the usual stand-in, drawn a
// little tighter so that every text fits the control sized for the original.
QFont FormFont()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    if (QFontInfo(font).family() != QStringLiteral("MS Sans Serif"))
        font.setLetterSpacing(QFont::PercentageSpacing, 97);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The busy cursor for the length of a load, whatever way it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The one local file a drag carries, or empty: several files, a folder or a
// web address are not a database to open.
QString DroppedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir())
        return {};
    return url.toLocalFile();
}

QSettings Settings() { return QSettings(QStringLiteral("quorelly"), QStringLiteral("quorelly")); }

const QString kLastFolder = QStringLiteral("lastFolder");

// The built-in layouts' entries come first in the menu type list.
constexpr int kBuiltInTypes = 2;

// The columns of a user's table, for the entry's tool tip.
QString Describe(const UserLayoutNames& names)
{
    QString text = QStringLiteral("%1: id %2, parent %3, text %4")
                       .arg(QString::fromStdString(names.table), QString::fromStdString(names.id),
                            QString::fromStdString(names.parent), QString::fromStdString(names.text));
    if (!names.order.empty())
        text += QStringLiteral(", order %1").arg(QString::fromStdString(names.order));
    if (names.topLevel == TopLevel::Null)
        text += QStringLiteral(", top level NULL");
    return text;
}

} // namespace

const char* const TForm1::MethodDescriptions[4] = {
    "Create query when adding new child node",
    "Save all sub-menu items to a TList",
    "Save all sub-menu items to a TList, delete items after adding to the TreeView",
    "Save all sub-menu items to a TList in descending order, delete TList items within main loop",
};

TForm1::TForm1(const QString& dataSource, QWidget* parent)
    : QWidget(parent), connMenu(dataSource.toStdString()), errorReport_(this),
      fileDialog_([](QWidget* owner, const QString& caption, const QString& folder, const QString& filters) {
          return QFileDialog::getOpenFileName(owner, caption, folder, filters);
      }),
      timeSeparator_(quorelly::TimeSeparator(QLocale::system()).toStdString())
{
    setWindowTitle(QStringLiteral("Quorelly"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(317, 419);
    setFont(FormFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setAcceptDrops(true);

    lblMenuType = MakeLabel(this, "Menu type:", 10, 14);
    lblMenuType->resize(53, 13);

    cbMenuType = new QComboBox(this);
    cbMenuType->setGeometry(68, 10, 99, 21);
    cbMenuType->addItems({QStringLiteral("simple"), QStringLiteral("complex")});
    cbMenuType->setCurrentIndex(0);

    lblMethod = MakeLabel(this, "Method:", 180, 14);
    lblMethod->resize(39, 13);

    cbMethod = new QComboBox(this);
    cbMethod->setGeometry(222, 10, 45, 21);
    cbMethod->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    cbMethod->setCurrentIndex(0);

    btnLoad = new QPushButton(QStringLiteral("Load"), this);
    btnLoad->setGeometry(10, 38, 47, 21);
    // Outside a dialog a push button answers only Space; as auto-default it
    // also clicks on Return and Enter while it has the focus.
    btnLoad->setAutoDefault(true);

    lblCount = MakeLabel(this, "", 66, 44);

    lblTime = new QLabel(this);
    lblTime->setGeometry(176, 44, 129, 13);
    lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    TreeViewMenu = new MenuTreeView(this);
    TreeViewMenu->setGeometry(8, 64, 301, 309);

    lblDesc = new QLabel(QString::fromUtf8(MethodDescriptions[0]), this);
    lblDesc->setGeometry(6, 382, 305, 30);
    lblDesc->setWordWrap(true);
    lblDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette blue = lblDesc->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblDesc->setPalette(blue);

    setTabOrder(cbMenuType, cbMethod);
    setTabOrder(cbMethod, btnLoad);
    setTabOrder(btnLoad, TreeViewMenu);

    connect(btnLoad, &QPushButton::clicked, this, [this] { errorReport_.Guard([this] { btnLoadClick(); }); });
    connect(cbMethod, &QComboBox::currentIndexChanged, this, [this] { errorReport_.Guard([this] { cbMethodChange(); }); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableVirtualGeometry().center() - rect().center());

    ListUserLayouts();
}

TForm1::~TForm1() = default;

void TForm1::cbMethodChange()
{
    const int index = cbMethod->currentIndex();
    if (index >= 0 && index < 4)
        lblDesc->setText(QString::fromUtf8(MethodDescriptions[index]));
}

void TForm1::btnLoadClick()
{
    const std::string& sep = timeSeparator_;
    lblTime->setText(QString::fromStdString("00" + sep + "00" + sep + "00.000"));
    lblTime->setToolTip(QString());
    lblCount->setText(QString());
    lblCount->setToolTip(QString());
    lblCount->adjustSize();
    const BusyCursor busy;
    // Paint the reset labels once; user input waits for the load to end, so a
    // second load cannot start inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The two lists meet here: 0 to 7 for the built-in layouts, 8 onwards
    // for the user's tables, nothing for a list without a current entry.
    const int selection = cbMenuType->currentIndex() * cbMethod->count() + cbMethod->currentIndex();
    if (selection < 0)
        return;
    LoadContext context{connMenu, TreeViewMenu->Items(), *this, stats_};
    if (selection <= 7) {
        RunLoad(loaders_, selection < 4 ? MenuType::Simple : MenuType::Complex, MethodAt(selection % 4), context);
        return;
    }
    // Past the built-in eight: the user's tables, four selections each.
    const auto user = static_cast<size_t>(selection / 4 - kBuiltInTypes);
    if (user >= userLayouts_.size())
        return;
    const UserLayoutNames names = userLayouts_[user];
    const MenuLayout layout = connMenu.UserLayout(names);
    RunLoad(loaders_, layout, MethodAt(selection % 4), context);
    QSettings settings = Settings();
    RememberUserLayout(settings, DatabaseKey(connMenu.DataSource()), names);
}

void TForm1::UseDatabase(const QString& dataSource)
{
    connMenu.Close();
    connMenu.SetDataSource(QFile::encodeName(dataSource).toStdString());
    ListUserLayouts();
}

void TForm1::UseUserLayout(const UserLayoutNames& names)
{
    CheckUserLayoutNames(names);
    if (std::find(given_.begin(), given_.end(), names) == given_.end())
        given_.push_back(names);
    AddUserLayoutEntry(names);
    const auto at = std::find(userLayouts_.begin(), userLayouts_.end(), names);
    cbMenuType->setCurrentIndex(kBuiltInTypes + static_cast<int>(at - userLayouts_.begin()));
}

void TForm1::AddUserLayoutEntry(const UserLayoutNames& names)
{
    if (std::find(userLayouts_.begin(), userLayouts_.end(), names) != userLayouts_.end())
        return;
    userLayouts_.push_back(names);
    cbMenuType->addItem(QString::fromStdString(names.table));
    cbMenuType->setItemData(cbMenuType->count() - 1, Describe(names), Qt::ToolTipRole);
}

void TForm1::ListUserLayouts()
{
    // The entry picked stays picked if the new database offers it too.
    const int current = cbMenuType->currentIndex() - kBuiltInTypes;
    const std::optional<UserLayoutNames> picked = current >= 0 && static_cast<size_t>(current) < userLayouts_.size()
                                                     ? std::optional<UserLayoutNames>(
                                                         userLayouts_[static_cast<size_t>(current)])
                                                     : std::nullopt;
    while (cbMenuType->count() > kBuiltInTypes)
        cbMenuType->removeItem(cbMenuType->count() - 1);
    userLayouts_.clear();
    for (const UserLayoutNames& names : given_)
        AddUserLayoutEntry(names);
    QSettings settings = Settings();
    for (const UserLayoutNames& names : SavedUserLayouts(settings, DatabaseKey(connMenu.DataSource())))
        AddUserLayoutEntry(names);
    if (picked) {
        const auto at = std::find(userLayouts_.begin(), userLayouts_.end(), *picked);
        cbMenuType->setCurrentIndex(
            at == userLayouts_.end() ? 0 : kBuiltInTypes + static_cast<int>(at - userLayouts_.begin()));
    }
}

void TForm1::AskForDatabaseIfMissing()
{
    const std::string& current = connMenu.DataSource();
    if (Connection::IsServer(current) || QFileInfo::exists(QFile::decodeName(current.c_str())))
        return;
    QSettings settings = Settings();
    QString folder = settings.value(kLastFolder).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();
    const QString filters = QString::fromStdString(Connection::FileDialogFilters());
    const QString chosen = fileDialog_(this, QStringLiteral("Open a menu database"), folder, filters);
    if (chosen.isEmpty())
        return;
    settings.setValue(kLastFolder, QFileInfo(chosen).absolutePath());
    UseDatabase(chosen);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    UseDatabase(file);
    event->acceptProposedAction();
}

void TForm1::ShowResult(const std::string& time, const std::string& count)
{
    lblTime->setText(QString::fromStdString(time));
    // The label's milliseconds are not a fraction: 00:00:00.30 is 30 ms.
    lblTime->setToolTip(QString::fromStdString(FormatMilliseconds(stats_.elapsed)));
    lblCount->setText(QString::fromStdString(count));
    // The label keeps the count as it always read; the rows left out are
    // one hover away. stats_ is this load's by the time it reports.
    lblCount->setToolTip(QString::fromStdString(LeftOutText(stats_)));
    lblCount->adjustSize();
}

} // namespace quorelly
