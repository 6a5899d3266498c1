#pragma once
// TFImportarDados: preview of another Firebird database, opened from the
// console's "Importar" for its current table. It only shows: the source's
// tables, the columns of the current one and its rows, all read-only, and
// "Iniciar Importação" stays disabled.
#include "maintenance/import_source.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <memory>

class QModelIndex;

namespace Ui {
class TFImportarDados;
}

namespace tarnvik::maintenance {

class TFImportarDados : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 883;
    static constexpr int kHeightSourceNotChosen = 296;
    static constexpr int kHeightSourceChosen = 400;
    static constexpr int kHeightConnected = 980;

    TFImportarDados(const QString& currentTable, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TFImportarDados() override;

    QString fonteDados() const { return vFonteDados; }
    ImportSource& source() { return *m_source; }

  public slots:
    void fonteFIREBIRDClick();
    void configFonteDados(const QString& fonte);
    void btnOpenPathFileClick();
    void openFirebirdClick();
    void done(int result) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void FormShow();
    void DBEdit1Change(const QModelIndex& current);
    void setClientHeight(int height);
    // The version item picked in `ComboBox1`; empty when none is.
    QString chosenVersion() const;

    UserDialogs& m_dialogs;
    std::unique_ptr<ImportSource> m_source;
    QString vFonteDados;
    bool m_followingFirstTable = false;

    // The controls as import_dialog.ui places them.
    std::unique_ptr<Ui::TFImportarDados> m_ui;
};

} // namespace tarnvik::maintenance
