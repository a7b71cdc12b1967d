#pragma once

#include <QWidget>

#include "ExportWindow.h"

class QLabel;
class QPushButton;
class Shell;
class StepProgressBar;
class TSession;

// The program's main window: the Export button, the label naming the table
// being written and the bars of tables and lines done. It is what the export
// run talks to. Closing it while a run is in progress only records the quit
// request: the window stays until the run has returned.
class TfrmVornToTabbedText : public QWidget, public ExportWindow {
public:
    // Builds the window, hidden, centred on the primary screen, laid out at
    // fixed positions. shell and session must outlive it.
    TfrmVornToTabbedText(Shell& shell, TSession& session, QWidget* parent = nullptr);

    QPushButton* const btnExport;
    QLabel* const lblTableName;
    StepProgressBar* const pbTablesProcessed;
    StepProgressBar* const pbRowsProcessed;

    // The export run, started by Sender (the Export button), which the run
    // disables and enables again. Raises the error that ended the run.
    void btnExportClick(QObject* Sender);

    std::optional<std::string> chooseDestinationFolder(const std::string& title) override;
    void setExportEnabled(bool enabled) override;
    void setBusyCursor(bool busy) override;
    void setTableLabel(const std::string& text) override;
    void setBarMaximum(ProgressBarId bar, int maximum) override;
    void setBarPosition(ProgressBarId bar, int position) override;
    // The widget follows a step only when it changes what the bar draws; a
    // step of the tables bar ends a table and shows both bars exactly.
    void stepBar(ProgressBarId bar) override;
    void pump() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    StepProgressBar& barOf(ProgressBarId bar) const;
    void fitFrame();

    Shell& shell_;
    TSession& session_;
    QWidget* sender_ = nullptr;
    bool frameFitted_ = false;
};
