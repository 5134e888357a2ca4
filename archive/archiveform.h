#pragma once
// The archive window: every test in a table, filtered and sorted by the database; opens a
// test (or several as a comparison) in the evaluation window, imports folders, grades, and
// starts the matching of cells into a pack.
#include "archive/archive.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTableView;
class QTimer;
class TDialogs;
class TMatchForm;

// The table's rows: the database counts what passes the filter and hands out pages of rows
// in the order asked for as the view scrolls, so neither the program nor the database
// driver ever holds the whole archive.
class TArchiveModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        ColId,
        ColName,
        ColDate,
        ColTyp,
        ColZellen,
        ColNennAh,
        ColModus,
        ColSoll,
        ColKapAh,
        ColKapPct,
        ColEnergie,
        ColDauer,
        ColEnde,
        ColRi,
        ColGrade,
        ColMissing,
        ColPath,
        ColumnCount
    };
    struct TFilter {
        QString Search;                       // anywhere: name, path, type, mode
        QString Name;                         // in the test name
        QString Typ;                          // battery type, exact; empty: all
        QString Grade;                        // "A", "B", "C", "-" (none); empty: all
        QDate From, To;                       // test date, both ends included; invalid: open
        std::optional<double> CapMin, CapMax; // measured capacity, Ah
        bool operator==(const TFilter&) const = default;
    };

    explicit TArchiveModel(QObject* parent = nullptr);
    void SetDatabase(const QSqlDatabase& db);
    void SetFilter(const TFilter& filter);
    const TFilter& filter() const { return FFilter; }
    void sort(int column, Qt::SortOrder order) override;
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    // Runs the query again (after an import, a check of the files, new grades).
    void Refresh();
    // Tests that pass the filter (a count by the database).
    qint64 MatchingCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The value as the database gives it (no formatting).
    QVariant RawData(int row, int column) const;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QString PathAt(int row) const;
    bool MissingAt(int row) const;
    // The SELECT this model runs, with its bound values (for the tests and the benchmark).
    QString SelectSql(QVariantList* binds = nullptr) const;

    static constexpr int PageSize = 200;

private:
    QString Where(QVariantList& binds) const;
    const QList<QVariantList>& Page(int page) const;
    bool ReadPage(int page, QList<QVariantList>& rows, QString* error) const;
    QSqlDatabase FDb;
    qint64 FRows = 0;
    mutable QHash<int, QList<QVariantList>> FPages;
    mutable QList<int> FPageOrder; // oldest first; a few pages are kept
    bool FPostgres = false;
    bool FSearchIndex = false; // SQLite's full-text index of the searched columns is there
    TFilter FFilter;
    int FSortColumn = ColDate;
    Qt::SortOrder FSortOrder = Qt::DescendingOrder;
};

class TArchiveForm : public QWidget {
    Q_OBJECT
public:
    // `openArchive` opens the archive when the window first needs it (it may throw).
    TArchiveForm(std::function<TArchive&()> openArchive, QSettings& ini, TDialogs& dialogs, QWidget* parent = nullptr);
    ~TArchiveForm() override;

    // Connects to the archive and fills the table; a failure shows its message in the
    // window. Called when the window is shown.
    void Populate();
    // The table again, after a file was entered from elsewhere.
    void Refresh();
    TArchiveModel* model() const { return Model; }
    // Test seam: the folder chooser of "Ordner importieren…".
    std::function<QString(QWidget*)> ChooseFolder;
    const TArchive::TImportReport& LastImport() const { return FLastImport; }
    TMatchForm* matchForm() const { return FMatchForm; }

    // Controls (public so that tests can use them).
    QLineEdit* SucheEdit = nullptr;
    QLineEdit* NameEdit = nullptr;
    QComboBox* TypCombo = nullptr;
    QComboBox* KlasseCombo = nullptr;
    QCheckBox* VonCheck = nullptr;
    QDateEdit* VonDateEdit = nullptr;
    QCheckBox* BisCheck = nullptr;
    QDateEdit* BisDateEdit = nullptr;
    QDoubleSpinBox* KapVonSpin = nullptr;
    QDoubleSpinBox* KapBisSpin = nullptr;
    QTableView* Table = nullptr;
    QPushButton* OeffnenButton = nullptr;
    QPushButton* VergleichButton = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* PruefenButton = nullptr;
    QPushButton* NeuaufbauButton = nullptr;
    QPushButton* BewertungButton = nullptr;
    QPushButton* ZusammenstellenButton = nullptr;
    QPushButton* BerichtButton = nullptr;
    QLabel* StatusLabel = nullptr;

    void FilterChange();
    void TableDoubleClick(const QModelIndex& index);
    void OeffnenButtonClick();
    void VergleichButtonClick();
    void ImportButtonClick();
    void PruefenButtonClick();
    void NeuaufbauButtonClick();
    void BewertungButtonClick();
    void ZusammenstellenButtonClick();
    void BerichtButtonClick();
    // Paths of the selected rows, in table order.
    QStringList SelectedPaths() const;

signals:
    void OpenRequested(const QString& fileName);
    void CompareRequested(const QStringList& fileNames);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Says which of the chosen tests' files are gone; true when any is.
    bool ReportMissingFiles(const QStringList& paths);
    void CreateControls();
    void ConnectControls();
    void UpdateStatus();
    void UpdateTypes();
    void ShowImportReport(const QString& title, const TArchive::TImportReport& report);
    // Runs an import or rebuild with a progress box that can cancel it, then shows its report.
    void RunWithProgress(const QString& title, const QString& text,
                         const std::function<TArchive::TImportReport(const std::function<bool(int, int)>&)>& work);
    TArchive* Archive();
    std::function<TArchive&()> FOpenArchive;
    QSettings& FIni;
    TDialogs& FDialogs;
    TArchiveModel* Model = nullptr;
    QTimer* FFilterTimer = nullptr;
    TArchive::TImportReport FLastImport;
    TMatchForm* FMatchForm = nullptr;
    bool FPopulated = false;
};
