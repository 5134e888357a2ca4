#include "archive/archiveform.h"
#include "archive/matchform.h"
#include "core/errors.h"
#include "evaluation/chartwindow.h"
#include "widgets/dialogs.h"
#include "widgets/formhelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

// The database column behind each table column, as ORDER BY takes it.
const char* const SortColumns[] = {"id",         "testname", "tested_at",   "battery_type", "cells",     "nominal_ah",
                                   "mode",       "setpoint", "capacity_ah", "capacity_pct", "energy_wh", "duration_s",
                                   "end_reason", "ri_mohm",  "grade",       "missing",      "path"};
// The assert compares counts, not order: a column added or moved in the model's enum must be moved
// by hand here, in the titles of headerData and in ArchiveColumns.
static_assert(std::size(SortColumns) == TArchiveModel::ColumnCount);

// Turns typed text into a LIKE pattern that matches it literally anywhere in a value. It works
// only together with the ESCAPE '\' clause that Where puts behind each LIKE.
QString LikePattern(const QString& text)
{
    QString t = text;
    // The backslash goes first. Done later, it would double the backslashes just added for % and
    // _, and those would act as wildcards again. Example: 50%_a becomes %50\%\_a%.
    t.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return u'%' + t + u'%';
}

// A phrase for the search index: the text itself, quotes doubled. The trigram index finds
// every row that holds it, ignoring case more widely than LIKE does, and never a row without.
QString IndexPhrase(const QString& text)
{
    // Inside a quoted phrase a doubled quote stands for one quote, so 12"x becomes "12""x" and
    // cannot end the phrase early.
    QString t = text;
    return u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The index holds three-character pieces; a shorter text leaves it nothing to look up.
bool IndexCanFind(const QString& text)
{
    // Counts code points, not UTF-16 units: two characters outside the basic plane are four units
    // in a QString but still too short for a three-character piece.
    return text.toUcs4().size() >= 3;
}

// Hours are neither padded nor wrapped into days: 45296 s gives 12:34:56 and 90061 s gives
// 25:01:01.
QString DurationText(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TArchiveModel::TArchiveModel(QObject* parent) : QAbstractTableModel(parent) {}

// Makes the model usable; until this call FDb is invalid and Refresh returns without a query.
void TArchiveModel::SetDatabase(const QSqlDatabase& db)
{
    FDb = db;
    // Both flags must be set before Refresh, because Where picks LIKE or ILIKE and the index
    // condition from them.
    FPostgres = db.driverName() == QLatin1String("QPSQL");
    FSearchIndex = TArchive::HasSearchIndex(db);
    Refresh();
}

// A valid parent means a cell is asked for children. The table is flat, so the answer must be 0.
// The narrowing to int loses nothing, as Refresh caps FRows at the int maximum.
int TArchiveModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows);
}

int TArchiveModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

void TArchiveModel::SetFilter(const TFilter& filter)
{
    // Several widget signals can lead here with the same values; an equal filter costs no query
    // and keeps the view's selection, which a reset would clear.
    if (filter == FFilter)
        return;
    FFilter = filter;
    Refresh();
}

void TArchiveModel::sort(int column, Qt::SortOrder order)
{
    // The range check protects SelectSql, which indexes SortColumns with FSortColumn unchecked; a
    // header without a sort mark reports column -1. An unchanged order is skipped once a database
    // is set. Before that the choice is stored and used by the first real query.
    if (column < 0 || column >= ColumnCount || (column == FSortColumn && order == FSortOrder && FDb.isValid()))
        return;
    FSortColumn = column;
    FSortOrder = order;
    Refresh();
}

// Builds the WHERE clause from FFilter, or an empty string when nothing is filtered. User input
// goes into the placeholders and not into the SQL text. Each condition must append its values to
// binds in the same order as its question marks, because the values are bound by position. The
// page query and the count both use this method, so they agree on which rows match.
QString TArchiveModel::Where(QVariantList& binds) const
{
    auto Like = [this] { return FPostgres ? QStringLiteral("ILIKE") : QStringLiteral("LIKE"); };
    QStringList parts;
    // SQLite's full-text index narrows the rows first; LIKE then decides on those few, so the
    // rows are the same as without the index. PostgreSQL's trigram index does the same for
    // ILIKE over the five columns joined.
    auto narrow = [&](const QString& text, const QString& columns) {
        // Leaving out the index condition costs speed but no rows, since the caller adds the exact
        // LIKE condition in either case.
        if (!FSearchIndex || !IndexCanFind(text))
            return;
        // For SQLite the column filter goes in front of the phrase: a name search for akku binds
        // testname : "akku", while the general search binds just "akku" and looks in the indexed
        // columns together. On PostgreSQL a search limited to one column gets no extra condition
        // here.
        if (!FPostgres) {
            parts << QStringLiteral("id IN (SELECT rowid FROM tests_search WHERE tests_search MATCH ?)");
            binds << columns + IndexPhrase(text);
        } else if (columns.isEmpty()) {
            // The five columns as one text hold the piece wherever one of them does.
            parts << QStringLiteral("%1 ILIKE ? ESCAPE '\\'").arg(QLatin1String(SearchTextSql));
            binds << LikePattern(text);
        }
    };
    const QString search = FFilter.Search.trimmed();
    if (!search.isEmpty()) {
        narrow(search, {});
        // SQLite's LIKE ignores case already; PostgreSQL has ILIKE for it.
        parts << QStringLiteral("(testname %1 ? ESCAPE '\\' OR path %1 ? ESCAPE '\\' OR mode %1 ? ESCAPE '\\' OR "
                                "battery_type %1 ? ESCAPE '\\' OR end_reason %1 ? ESCAPE '\\')")
                     .arg(Like());
        // One value for each of the five question marks in the group above. A column added to that
        // group needs this count raised too, or the values bound after it shift to the wrong
        // placeholders.
        for (int i = 0; i < 5; ++i)
            binds << LikePattern(search);
    }
    const QString name = FFilter.Name.trimmed();
    if (!name.isEmpty()) {
        narrow(name, QStringLiteral("testname : "));
        parts << QStringLiteral("testname %1 ? ESCAPE '\\'").arg(Like());
        binds << LikePattern(name);
    }
    // Exact comparison, unlike the text searches: the value comes from the list of types that
    // UpdateTypes read from this same column.
    if (!FFilter.Typ.isEmpty()) {
        parts << QStringLiteral("battery_type = ?");
        binds << FFilter.Typ;
    }
    if (!FFilter.Grade.isEmpty()) {
        parts << QStringLiteral("grade = ?");
        // An empty Grade already means no filter, so entries without a grade need a mark of their
        // own: the combo box item "ohne Klasse" carries "-", which is translated here to what the
        // column holds.
        binds << (FFilter.Grade == QLatin1String("-") ? QString(QLatin1String("")) : FFilter.Grade);
    }
    if (FFilter.From.isValid()) {
        parts << QStringLiteral("tested_at >= ?");
        // The bound has the same date and time form that data() parses. Adding 00:00:00 here and
        // 23:59:59 below makes both days count in full, so a test that began at 18:30 on the last
        // day is still found.
        binds << FFilter.From.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    }
    if (FFilter.To.isValid()) {
        parts << QStringLiteral("tested_at <= ?");
        binds << FFilter.To.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    }
    // The limits are optional values, so an unset one adds no condition. Both bounds are
    // inclusive.
    if (FFilter.CapMin) {
        parts << QStringLiteral("capacity_ah >= ?");
        binds << *FFilter.CapMin;
    }
    if (FFilter.CapMax) {
        parts << QStringLiteral("capacity_ah <= ?");
        binds << *FFilter.CapMax;
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// Builds the query without its page limits, which ReadPage appends. The values for its
// placeholders go to binds when the caller passes a list.
QString TArchiveModel::SelectSql(QVariantList* binds) const
{
    QVariantList b;
    const QString where = Where(b);
    if (binds)
        *binds = b;
    const QString dir = FSortOrder == Qt::AscendingOrder ? QStringLiteral("ASC") : QStringLiteral("DESC");
    // The id as second sort key gives rows with equal values a fixed order. Without it the
    // database could order ties differently from one page query to the next, and a row could show
    // up on two pages or on none. The four texts go in with one arg call, so a percent sign in an
    // inserted text is not taken for a marker.
    return QStringLiteral("SELECT %1 FROM tests%2 ORDER BY %3 %4, id %4")
        .arg(QLatin1String(ArchiveColumns), where, QLatin1String(SortColumns[FSortColumn]), dir);
}

// Runs the current query anew and replaces what the view shows. The queries come before
// beginResetModel, so when one fails the exception leaves the old rows and pages in place and no
// reset half done.
void TArchiveModel::Refresh()
{
    if (!FDb.isValid())
        return;
    // The first page comes first: a page that is not full is every matching row, and the
    // count is not asked for (a narrow search is answered by one query).
    QList<QVariantList> first;
    QString error;
    if (!ReadPage(0, first, &error))
        throw TUserError(QStringLiteral("Archiv: die Abfrage ging nicht (%1)").arg(error));
    qint64 rows = first.size();
    // A page that is exactly full may or may not be the last one, so the count is needed from
    // PageSize rows upward; with one row fewer, first.size() is already the total.
    if (rows >= PageSize) {
        QVariantList binds;
        const QString where = Where(binds);
        QSqlQuery q(FDb);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM tests") + where);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            throw TUserError(QStringLiteral("Archiv: die Abfrage ging nicht (%1)").arg(q.lastError().text().trimmed()));
        rows = q.value(0).toLongLong();
    }
    beginResetModel();
    // Qt's models number rows with int, so a larger total is capped rather than allowed to wrap to
    // a negative row count.
    FRows = std::min<qint64>(rows, std::numeric_limits<int>::max());
    FPages.clear();
    FPageOrder.clear();
    // The page just read goes straight into the cache, so that the view's first paint needs no
    // second query for it.
    FPages.insert(0, first);
    FPageOrder << 0;
    endResetModel();
}

qint64 TArchiveModel::MatchingCount() const
{
    return FRows;
}

// Gives a page from the cache or reads it first. The reference points into FPages, and a later
// call may insert or drop pages, so use it before asking for another page. It is const because
// data() needs it; the cache changes all the same.
const QList<QVariantList>& TArchiveModel::Page(int page) const
{
    if (auto it = FPages.constFind(page); it != FPages.constEnd())
        return *it;
    QList<QVariantList> rows;
    // This runs while the view paints, and no error is reported from here: a failed read caches an
    // empty page, for which RawData returns empty values until the next Refresh clears the cache.
    ReadPage(page, rows, nullptr);
    // A view shows a screenful or two; a few pages around it are enough.
    if (FPageOrder.size() >= 32)
        FPages.remove(FPageOrder.takeFirst());
    FPageOrder << page;
    return *FPages.insert(page, rows);
}

// Reads one page and appends its rows to the list, which callers pass in empty. On failure it
// returns false and fills error if one is given; throwing is left to Refresh.
bool TArchiveModel::ReadPage(int page, QList<QVariantList>& rows, QString* error) const
{
    QVariantList binds;
    const QString sql =
        SelectSql(&binds) + QStringLiteral(" LIMIT %1 OFFSET %2").arg(PageSize).arg(qint64(page) * PageSize);
    QSqlQuery q(FDb);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text().trimmed();
        return false;
    }
    while (q.next()) {
        QVariantList row;
        row.reserve(ColumnCount);
        // The position in the result serves as the model's column number, so ArchiveColumns has to
        // list its columns in the order of the enum.
        for (int c = 0; c < ColumnCount; ++c)
            row << q.value(c);
        rows << row;
    }
    return true;
}

// The value as the database gave it, unrounded and possibly null, while data() formats it for
// display. An index out of range gives an invalid QVariant.
QVariant TArchiveModel::RawData(int row, int column) const
{
    if (row < 0 || row >= FRows || column < 0 || column >= ColumnCount)
        return {};
    const QList<QVariantList>& page = Page(row / PageSize);
    const int at = row % PageSize;
    // With row = PageSize + 3 this is entry 3 of page 1. The page can be shorter than the count in
    // FRows promised, when entries went away after the last Refresh or the read failed, hence the
    // check.
    return at < page.size() ? page[at][column] : QVariant();
}

QVariant TArchiveModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Entries whose file is marked missing are greyed out across the whole row. For the others the
    // role falls through to the empty answer below.
    if (role == Qt::ForegroundRole && MissingAt(index.row()))
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case ColZellen:
        case ColNennAh:
        case ColKapAh:
        case ColKapPct:
        case ColEnergie:
        case ColDauer:
        case ColRi:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case ColGrade:
            return int(Qt::AlignCenter);
        default:
            return {};
        }
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    const QVariant v = RawData(index.row(), index.column());
    // The path is often wider than its column, so it alone gets a tooltip.
    if (role == Qt::ToolTipRole)
        return index.column() == ColPath ? v : QVariant();
    // Null stays an empty cell instead of turning into 0.000. QString::number writes a decimal
    // point whatever the system language, which matches the capacity filters with their C locale.
    // With 3 decimals 2.5 shows as 2.500.
    auto number = [&v](int decimals) { return v.isNull() ? QString() : QString::number(v.toDouble(), 'f', decimals); };
    switch (index.column()) {
    case ColDate: {
        const QDateTime t = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Seconds are dropped for display, so 14:07:59 shows as 14:07. A text in another form is
        // shown unchanged rather than as an empty cell.
        return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : v.toString();
    }
    case ColNennAh:
    case ColKapAh:
    case ColEnergie:
        return number(3);
    case ColKapPct:
    case ColRi:
        return number(1);
    case ColDauer:
        return v.isNull() ? QString() : DurationText(v.toInt());
    case ColGrade:
        return v.toString().isEmpty() ? QStringLiteral("–") : v.toString();
    case ColMissing:
        return v.toInt() != 0 ? QStringLiteral("fehlt") : QStringLiteral("da");
    case ColPath:
        return QDir::toNativeSeparators(v.toString());
    default:
        return v;
    }
}

QVariant TArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {"Nr.",       "Testname", "Datum",   "Typ",    "Zellen", "Nenn Ah",
                                         "Testmodus", "Sollwert", "Kap. Ah", "% Nenn", "Wh",     "Dauer",
                                         "Testende",  "Ri mΩ",    "Klasse",  "Datei",  "Pfad"};
    static_assert(std::size(titles) == ColumnCount);
    if (section < 0 || section >= ColumnCount)
        return {};
    // The titles hold characters outside Latin-1, such as the ohm sign, so they have to be read as
    // UTF-8.
    return QString::fromUtf8(titles[section]);
}

QString TArchiveModel::PathAt(int row) const
{
    return RawData(row, ColPath).toString();
}

// A row out of range counts as not missing, because RawData then returns an invalid value that
// converts to 0.
bool TArchiveModel::MissingAt(int row) const
{
    return RawData(row, ColMissing).toInt() != 0;
}

// --- The window -----------------------------------------------------------------------

TArchiveForm::TArchiveForm(std::function<TArchive&()> openArchive, QSettings& ini, TDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), FOpenArchive(std::move(openArchive)), FIni(ini), FDialogs(dialogs)
{
    // The constructor does not open the archive; that waits for the first showEvent, so a database
    // that cannot be reached does not keep the window from being built.
    setWindowTitle(QStringLiteral("Archiv der Tests"));
    setAccessibleName(windowTitle());
    // Kept as a replaceable function, so the folder can come from somewhere other than the system
    // dialog. An empty result means the user cancelled.
    ChooseFolder = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Ordner mit Messdateien importieren"));
    };
    // The order matters: ConnectControls uses the widgets, the model and the timer that
    // CreateControls makes.
    CreateControls();
    ConnectControls();
    resize(1100, 600);
}

TArchiveForm::~TArchiveForm() = default;

void TArchiveForm::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QGridLayout;
    layout->addLayout(filters);
    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };

    SucheEdit = new QLineEdit(this);
    SucheEdit->setClearButtonEnabled(true);
    SucheEdit->setPlaceholderText(QStringLiteral("Name, Pfad, Typ, Testmodus, Testende"));
    Describe(SucheEdit, QStringLiteral("Suche"), QStringLiteral("Sucht in Name, Pfad, Typ, Testmodus und Testende"));
    NameEdit = new QLineEdit(this);
    NameEdit->setClearButtonEnabled(true);
    Describe(NameEdit, QStringLiteral("Testname"), QStringLiteral("Nur Tests, deren Name diesen Text enthält"));
    TypCombo = new QComboBox(this);
    Describe(TypCombo, QStringLiteral("Batterietyp"));
    TypCombo->addItem(QStringLiteral("alle"), QString());
    KlasseCombo = new QComboBox(this);
    Describe(KlasseCombo, QStringLiteral("Klasse"));
    KlasseCombo->addItem(QStringLiteral("alle"), QString());
    for (const char* g : {"A", "B", "C"})
        KlasseCombo->addItem(QString::fromLatin1(g), QString::fromLatin1(g));
    KlasseCombo->addItem(QStringLiteral("ohne Klasse"), QStringLiteral("-"));

    VonCheck = new QCheckBox(QStringLiteral("&Von:"), this);
    Describe(VonCheck, QStringLiteral("Von Datum verwenden"));
    VonDateEdit = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    VonDateEdit->setCalendarPopup(true);
    VonDateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    VonDateEdit->setEnabled(false);
    Describe(VonDateEdit, QStringLiteral("Von Datum"));
    BisCheck = new QCheckBox(QStringLiteral("&Bis:"), this);
    Describe(BisCheck, QStringLiteral("Bis Datum verwenden"));
    BisDateEdit = new QDateEdit(QDate::currentDate(), this);
    BisDateEdit->setCalendarPopup(true);
    BisDateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    BisDateEdit->setEnabled(false);
    Describe(BisDateEdit, QStringLiteral("Bis Datum"));

    auto capacity = [this](const QString& name) {
        auto* s = new QDoubleSpinBox(this);
        s->setRange(0, 10000);
        s->setDecimals(3);
        s->setSuffix(QStringLiteral(" Ah"));
        s->setSpecialValueText(QStringLiteral("–"));
        s->setLocale(QLocale::c());
        Describe(s, name, QStringLiteral("0 heißt: keine Grenze"));
        return s;
    };
    KapVonSpin = capacity(QStringLiteral("Kapazität von"));
    KapBisSpin = capacity(QStringLiteral("Kapazität bis"));

    filters->addWidget(label(QStringLiteral("&Suche:"), SucheEdit), 0, 0);
    filters->addWidget(SucheEdit, 0, 1, 1, 3);
    filters->addWidget(label(QStringLiteral("Test&name:"), NameEdit), 0, 4);
    filters->addWidget(NameEdit, 0, 5);
    filters->addWidget(label(QStringLiteral("&Typ:"), TypCombo), 0, 6);
    filters->addWidget(TypCombo, 0, 7);
    filters->addWidget(label(QStringLiteral("&Klasse:"), KlasseCombo), 0, 8);
    filters->addWidget(KlasseCombo, 0, 9);
    filters->addWidget(VonCheck, 1, 0);
    filters->addWidget(VonDateEdit, 1, 1);
    filters->addWidget(BisCheck, 1, 2);
    filters->addWidget(BisDateEdit, 1, 3);
    filters->addWidget(label(QStringLiteral("Kapa&zität von:"), KapVonSpin), 1, 4);
    filters->addWidget(KapVonSpin, 1, 5);
    filters->addWidget(label(QStringLiteral("b&is:"), KapBisSpin), 1, 6);
    filters->addWidget(KapBisSpin, 1, 7);
    filters->setColumnStretch(1, 1);
    filters->setColumnStretch(5, 1);

    Model = new TArchiveModel(this);
    Table = new QTableView(this);
    Table->setModel(Model);
    Table->horizontalHeader()->setSortIndicatorShown(true);
    Table->horizontalHeader()->setSectionsClickable(true);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setAlternatingRowColors(true);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setTabKeyNavigation(false);
    Describe(Table, QStringLiteral("Tests im Archiv"),
             QStringLiteral("Eingabetaste oder Doppelklick öffnet den Test in der Auswertung"));
    layout->addWidget(Table, 1);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    auto button = [this, buttons](const QString& text, const QString& name, const QString& hint) {
        auto* b = new QPushButton(text, this);
        Describe(b, name, hint);
        buttons->addWidget(b);
        return b;
    };
    OeffnenButton = button(QStringLiteral("Ö&ffnen"), QStringLiteral("Öffnen"),
                           QStringLiteral("Zeigt den gewählten Test in der Auswertung"));
    VergleichButton = button(QStringLiteral("&Vergleichen"), QStringLiteral("Vergleichen"),
                             QStringLiteral("Zeigt die gewählten Tests zusammen in der Auswertung"));
    ZusammenstellenButton =
        button(QStringLiteral("&Pack zusammenstellen..."), QStringLiteral("Pack zusammenstellen"),
               QStringLiteral("Ordnet die gewählten Zellen zu einem Pack aus S Gruppen zu je P Zellen"));
    BerichtButton = button(QStringLiteral("Beric&ht (PDF)..."), QStringLiteral("Bericht (PDF)"),
                           QStringLiteral("Speichert die gewählten Tests als Testbericht, eine Seite je Test"));
    buttons->addStretch(1);
    ImportButton = button(QStringLiteral("Ordner &importieren..."), QStringLiteral("Ordner importieren"),
                          QStringLiteral("Nimmt alle Messdateien eines Ordners ins Archiv auf"));
    PruefenButton = button(QStringLiteral("Dateien p&rüfen"), QStringLiteral("Dateien prüfen"),
                           QStringLiteral("Markiert Tests, deren Datei verschoben oder gelöscht ist"));
    NeuaufbauButton = button(QStringLiteral("Aus Dateien &neu aufbauen"), QStringLiteral("Aus Dateien neu aufbauen"),
                             QStringLiteral("Liest jede Datei des Archivs noch einmal"));
    BewertungButton = button(QStringLiteral("&Bewertung..."), QStringLiteral("Bewertung"),
                             QStringLiteral("Schwellen der Klassen A, B und C"));
    StatusLabel = new QLabel(this);
    StatusLabel->setAccessibleName(QStringLiteral("Archivstatus"));
    layout->addWidget(StatusLabel);

    FFilterTimer = new QTimer(this);
    FFilterTimer->setSingleShot(true);
    FFilterTimer->setInterval(150);
}

void TArchiveForm::ConnectControls()
{
    // Typing waits for a pause; choices apply at once.
    ConnectGuarded(FFilterTimer, &QTimer::timeout, this, FDialogs, &TArchiveForm::FilterChange);
    for (QLineEdit* e : {SucheEdit, NameEdit})
        connect(e, &QLineEdit::textChanged, FFilterTimer, qOverload<>(&QTimer::start));
    for (QDoubleSpinBox* s : {KapVonSpin, KapBisSpin})
        connect(s, &QDoubleSpinBox::valueChanged, FFilterTimer, qOverload<>(&QTimer::start));
    for (QComboBox* c : {TypCombo, KlasseCombo})
        ConnectGuarded(c, &QComboBox::currentIndexChanged, this, FDialogs, &TArchiveForm::FilterChange);
    connect(VonCheck, &QCheckBox::toggled, VonDateEdit, &QWidget::setEnabled);
    connect(BisCheck, &QCheckBox::toggled, BisDateEdit, &QWidget::setEnabled);
    for (QCheckBox* c : {VonCheck, BisCheck})
        ConnectGuarded(c, &QCheckBox::toggled, this, FDialogs, &TArchiveForm::FilterChange);
    for (QDateEdit* d : {VonDateEdit, BisDateEdit})
        ConnectGuarded(d, &QDateEdit::dateChanged, this, FDialogs, &TArchiveForm::FilterChange);
    // A double click and the Enter key both activate a row.
    ConnectGuarded(Table, &QTableView::activated, this, FDialogs, &TArchiveForm::TableDoubleClick);
    ConnectGuarded(OeffnenButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::OeffnenButtonClick);
    ConnectGuarded(VergleichButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::VergleichButtonClick);
    ConnectGuarded(ImportButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::ImportButtonClick);
    ConnectGuarded(PruefenButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::PruefenButtonClick);
    ConnectGuarded(NeuaufbauButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::NeuaufbauButtonClick);
    ConnectGuarded(BewertungButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::BewertungButtonClick);
    ConnectGuarded(ZusammenstellenButton, &QPushButton::clicked, this, FDialogs,
                   &TArchiveForm::ZusammenstellenButtonClick);
    ConnectGuarded(BerichtButton, &QPushButton::clicked, this, FDialogs, &TArchiveForm::BerichtButtonClick);
    // The database sorts: a click on a column header asks the model.
    connect(Table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                RunGuarded(this, FDialogs, [this, column, order] { Model->sort(column, order); });
            });
    // After each query: the hidden number column, the sort mark, the count.
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        Table->setColumnHidden(TArchiveModel::ColId, true);
        const QSignalBlocker block(Table->horizontalHeader());
        Table->horizontalHeader()->setSortIndicator(Model->SortColumn(), Model->SortOrder());
        UpdateStatus();
    });
}

// Asks the owner's function each time instead of keeping the pointer. The call may throw when the
// archive cannot be opened, and the archive does not belong to this window.
TArchive* TArchiveForm::Archive()
{
    return &FOpenArchive();
}

void TArchiveForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each show until Populate has opened the archive once, so closing and showing the
    // window again retries a failed connection.
    if (!FPopulated)
        RunGuarded(this, FDialogs, [this] { Populate(); });
}

void TArchiveForm::Populate()
{
    TArchive* archive = nullptr;
    try {
        archive = Archive();
    } catch (const std::exception& e) {
        // The reason stays readable in the window after the exception has been passed on to
        // RunGuarded in showEvent.
        StatusLabel->setText(QString::fromUtf8(e.what()));
        throw;
    }
    // Set before the model gets its database, because the reset that follows calls UpdateStatus,
    // which does nothing while this is false.
    FPopulated = true;
    Model->SetDatabase(archive->Database());
    UpdateTypes();
    UpdateStatus();
}

// Does nothing before the first show, when there is no database to ask. The status line needs no
// call here, as the model's reset updates it.
void TArchiveForm::Refresh()
{
    if (!FPopulated)
        return;
    Model->Refresh();
    UpdateTypes();
}

// Brings the type list in line with the types in the table. A failed query leaves the list as it
// was.
void TArchiveForm::UpdateTypes()
{
    QSqlQuery q(Archive()->Database());
    if (!q.exec(QStringLiteral("SELECT DISTINCT battery_type FROM tests ORDER BY battery_type")))
        return;
    QStringList types;
    while (q.next())
        if (!q.value(0).toString().isEmpty())
            types << q.value(0).toString();
    QStringList shown;
    // Starts at 1 to leave out "alle". If the types are the same in the same order, the combo box
    // is left alone, which keeps an open list from being rebuilt.
    for (int i = 1; i < TypCombo->count(); ++i)
        shown << TypCombo->itemData(i).toString();
    if (types == shown)
        return;
    const QString current = TypCombo->currentData().toString();
    // Removing and adding items changes the current index, and each change would otherwise start
    // FilterChange with a half-filled list.
    const QSignalBlocker block(TypCombo);
    while (TypCombo->count() > 1)
        TypCombo->removeItem(1);
    for (const QString& t : types)
        TypCombo->addItem(t, t);
    // The choice is found again by its value, as its position may have moved. findData gives -1
    // for a type that is gone, and max turns that into 0, "alle".
    TypCombo->setCurrentIndex(std::max(0, TypCombo->findData(current)));
}

void TArchiveForm::UpdateStatus()
{
    if (!FPopulated)
        return;
    TArchive* archive = Archive();
    const qint64 shown = Model->MatchingCount();
    const qint64 all = archive->Count();
    const QLocale german(QLocale::German, QLocale::Germany);
    // Numbers get German grouping: 12 matches among 1234 entries read "12 von 1.234 Tests". When
    // everything matches, one number is enough.
    QString text = shown == all ? QStringLiteral("%1 Tests").arg(german.toString(all))
                                : QStringLiteral("%1 von %2 Tests").arg(german.toString(shown), german.toString(all));
    StatusLabel->setText(text + QStringLiteral(" · Archiv: ") + archive->connection().Describe());
}

// Builds the whole filter anew from the widgets, so each signal can call it without saying what
// changed. Limits that are switched off stay unset in the filter.
void TArchiveForm::FilterChange()
{
    TArchiveModel::TFilter f;
    f.Search = SucheEdit->text();
    f.Name = NameEdit->text();
    f.Typ = TypCombo->currentData().toString();
    f.Grade = KlasseCombo->currentData().toString();
    if (VonCheck->isChecked())
        f.From = VonDateEdit->date();
    if (BisCheck->isChecked())
        f.To = BisDateEdit->date();
    if (KapVonSpin->value() > 0)
        f.CapMin = KapVonSpin->value();
    if (KapBisSpin->value() > 0)
        f.CapMax = KapBisSpin->value();
    Model->SetFilter(f);
}

QStringList TArchiveForm::SelectedPaths() const
{
    QList<int> rows;
    for (const QModelIndex& i : Table->selectionModel()->selectedRows())
        rows << i.row();
    // The selection model lists rows in the order of selection, so they are sorted into table
    // order. This also keeps rows of one page together, so a large selection does not read the
    // same page again and again.
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    for (int r : rows)
        paths << Model->PathAt(r);
    return paths;
}

void TArchiveForm::TableDoubleClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QString path = Model->PathAt(index.row());
    // Looks at the disk itself rather than at the "fehlt" mark, which dates from the last check
    // and may be out of date.
    if (!QFileInfo::exists(path)) {
        FDialogs.error(
            this, QStringLiteral("Fehler!"),
            QStringLiteral("Die Datei %1 fehlt (verschoben oder gelöscht).").arg(QDir::toNativeSeparators(path)));
        return;
    }
    emit OpenRequested(path);
}

void TArchiveForm::OeffnenButtonClick()
{
    const QModelIndex current = Table->currentIndex();
    const QStringList paths = SelectedPaths();
    // The selection wins over the current cell, which can lie outside it. Column 0 is the hidden
    // number column, but TableDoubleClick uses just the row of the index.
    if (!paths.isEmpty())
        TableDoubleClick(Model->index(Table->selectionModel()->selectedRows().first().row(), 0));
    else if (current.isValid())
        TableDoubleClick(current);
}

bool TArchiveForm::ReportMissingFiles(const QStringList& paths)
{
    QStringList missing;
    for (const QString& p : paths)
        if (!QFileInfo::exists(p))
            missing << QDir::toNativeSeparators(p);
    if (missing.isEmpty())
        return false;
    FDialogs.error(this, QStringLiteral("Fehler!"),
                   QStringLiteral("Diese Dateien fehlen:\r\n%1").arg(missing.join(QStringLiteral("\r\n"))));
    return true;
}

void TArchiveForm::VergleichButtonClick()
{
    QStringList paths = SelectedPaths();
    if (ReportMissingFiles(paths))
        return;
    if (paths.size() < 2) {
        FDialogs.error(this, QStringLiteral("Vergleich"), QStringLiteral("Bitte mindestens zwei Tests wählen."));
        return;
    }
    emit CompareRequested(paths);
}

void TArchiveForm::ImportButtonClick()
{
    const QString folder = ChooseFolder(this);
    if (folder.isEmpty())
        return;
    TArchive* archive = Archive();
    RunWithProgress(
        QStringLiteral("Ordner importieren"), QStringLiteral("Messdateien werden ins Archiv aufgenommen..."),
        [archive, &folder](const std::function<bool(int, int)>& step) { return archive->ImportFolder(folder, step); });
}

void TArchiveForm::PruefenButtonClick()
{
    const int missing = Archive()->CheckFiles();
    // The order counts: the refresh resets the model, which writes the status line anew. The
    // result of the check is appended afterwards, or it would be overwritten at once.
    Model->Refresh();
    StatusLabel->setText(StatusLabel->text() + (missing == 0 ? QStringLiteral(" · alle Dateien da")
                                                             : QStringLiteral(" · %1 Dateien fehlen").arg(missing)));
}

void TArchiveForm::NeuaufbauButtonClick()
{
    if (!FDialogs.ask(this, QStringLiteral("Jeder Test des Archivs wird aus seiner Datei neu gelesen.\r\nFortfahren?")))
        return;
    TArchive* archive = Archive();
    RunWithProgress(QStringLiteral("Aus Dateien neu aufbauen"),
                    QStringLiteral("Das Archiv wird aus den Dateien neu aufgebaut..."),
                    [archive](const std::function<bool(int, int)>& step) { return archive->Rebuild(step); });
}

// Runs an import or rebuild on the calling thread behind a progress dialog, then refreshes the
// table and shows the report. After a cancel the refresh is still needed, since entries made up to
// then stay in the archive.
void TArchiveForm::RunWithProgress(
    const QString& title, const QString& text,
    const std::function<TArchive::TImportReport(const std::function<bool(int, int)>&)>& work)
{
    // A range of 0 to 0 shows a busy bar until the first step reports the total.
    QProgressDialog progress(text, QStringLiteral("Abbrechen"), 0, 0, this);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAccessibleName(QStringLiteral("Fortschritt des Imports"));
    FLastImport = work([&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        // The work blocks the event loop, so pending events are handled here; otherwise a click on
        // "Abbrechen" would not arrive and wasCanceled would stay false.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    Refresh();
    ShowImportReport(title, FLastImport);
}

// The report does not block: show() returns at once, and the dialog lives on the heap and deletes
// itself when closed. The list of skipped files appears only when there are some.
void TArchiveForm::ShowImportReport(const QString& title, const TArchive::TImportReport& report)
{
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    auto* layout = new QVBoxLayout(dialog);
    QString summary = QStringLiteral("Neu aufgenommen: %1, schon im Archiv: %2, übersprungen: %3")
                          .arg(report.Entered)
                          .arg(report.Known)
                          .arg(report.Skipped.size());
    if (report.Cancelled)
        summary += QStringLiteral(" (abgebrochen)");
    auto* label = new QLabel(summary, dialog);
    label->setAccessibleName(summary);
    layout->addWidget(label);
    if (!report.Skipped.isEmpty()) {
        auto* list = new QListWidget(dialog);
        list->setAccessibleName(QStringLiteral("Übersprungene Dateien"));
        for (const auto& [file, reason] : report.Skipped)
            list->addItem(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), reason));
        layout->addWidget(list);
        dialog->resize(700, 360);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    box->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(box);
    dialog->show();
}

void TArchiveForm::BewertungButtonClick()
{
    TArchive* archive = Archive();
    TGradeThresholds t = archive->thresholds();
    QDialog dialog(this);
    SetupModalWindow(&dialog, QStringLiteral("Bewertung der Zellen"));
    auto* form = new QFormLayout(&dialog);
    auto spin = [&dialog](double value, double max, const QString& suffix, const QString& name) {
        auto* s = new QDoubleSpinBox(&dialog);
        s->setRange(0, max);
        s->setDecimals(1);
        s->setSuffix(suffix);
        s->setValue(value);
        s->setLocale(QLocale::c());
        Describe(s, name);
        return s;
    };
    auto* a = spin(t.GradeA, 1000, QStringLiteral(" %"), QStringLiteral("Klasse A ab"));
    auto* b = spin(t.GradeB, 1000, QStringLiteral(" %"), QStringLiteral("Klasse B ab"));
    auto* ri = spin(t.MaxResistance, 100000, QStringLiteral(" mΩ"), QStringLiteral("Innenwiderstand höchstens"));
    ri->setSpecialValueText(QStringLiteral("ohne Grenze"));
    auto* strict = spin(t.ToleranceStrict, 100, QStringLiteral(" %"), QStringLiteral("Toleranz Profi"));
    auto* loose = spin(t.ToleranceLoose, 100, QStringLiteral(" %"), QStringLiteral("Toleranz Hobby"));
    form->addRow(new QLabel(QStringLiteral("Klassen nach der Kapazität in % der Nennkapazität (State of Health);\n"
                                           "ein Innenwiderstand über der Grenze kostet eine Klasse."),
                            &dialog));
    form->addRow(QStringLiteral("Klasse &A ab:"), a);
    form->addRow(QStringLiteral("Klasse &B ab (darunter C):"), b);
    form->addRow(QStringLiteral("&Innenwiderstand höchstens:"), ri);
    form->addRow(QStringLiteral("Pack-Toleranz &Profi (±):"), strict);
    form->addRow(QStringLiteral("Pack-Toleranz &Hobby (±):"), loose);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    box->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Abbrechen"));
    box->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(box);
    if (dialog.exec() != QDialog::Accepted)
        return;
    t.GradeA = a->value();
    t.GradeB = std::min(b->value(), t.GradeA);
    t.MaxResistance = ri->value();
    t.ToleranceStrict = strict->value();
    t.ToleranceLoose = loose->value();
    archive->SetThresholds(t);
    WriteGradeThresholds(FIni, t);
    Refresh();
}

void TArchiveForm::ZusammenstellenButtonClick()
{
    QList<int> rows;
    for (const QModelIndex& i : Table->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    std::vector<TMatchCell> cells;
    for (int r : rows) {
        TMatchCell c;
        c.Id = Model->data(Model->index(r, TArchiveModel::ColName)).toString();
        c.Capacity = Model->RawData(r, TArchiveModel::ColKapAh).toDouble();
        c.Resistance = Model->RawData(r, TArchiveModel::ColRi).toDouble();
        c.Grade = Model->RawData(r, TArchiveModel::ColGrade).toString();
        cells.push_back(c);
    }
    if (cells.size() < 2) {
        FDialogs.error(this, QStringLiteral("Pack zusammenstellen"),
                       QStringLiteral("Bitte die Zellen wählen, die in den Pack sollen (mindestens zwei)."));
        return;
    }
    if (!FMatchForm)
        FMatchForm = new TMatchForm(FDialogs, this);
    FMatchForm->SetCells(std::move(cells), Archive()->thresholds());
    FMatchForm->show();
    FMatchForm->raise();
}

void TArchiveForm::BerichtButtonClick()
{
    const QStringList paths = SelectedPaths();
    if (paths.isEmpty()) {
        FDialogs.error(this, QStringLiteral("Bericht"),
                       QStringLiteral("Bitte die Tests wählen, die in den Bericht sollen."));
        return;
    }
    if (ReportMissingFiles(paths))
        return;
    // One test: its report beside its file; several: one document, a page per test.
    const QFileInfo first(paths.first());
    const QString proposal = paths.size() == 1 ? first.dir().filePath(first.completeBaseName() + QStringLiteral(".pdf"))
                                               : first.dir().filePath(QStringLiteral("Testberichte.pdf"));
    const QString file = FDialogs.saveFileName(this, QStringLiteral("Testbericht als PDF speichern..."), proposal,
                                               QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf"));
    if (file.isEmpty())
        return;
    const TGradeThresholds thresholds = Archive()->thresholds();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    Charts().WriteTestReports(paths, file, thresholds);
    StatusLabel->setText(
        QStringLiteral("Bericht gespeichert: %1 (%2 Seiten)").arg(QDir::toNativeSeparators(file)).arg(paths.size()));
}
