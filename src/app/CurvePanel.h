// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/SeriesCurves.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class CurvePanel;
}

/// The panel of Data ▸ Density Contours and Data ▸ Confidence Regions: the curves of the
/// selected series, as a sheet on its window. It only shows and collects CurveChoices.
class CurvePanel : public QDialog
{
    Q_OBJECT
public:
    explicit CurvePanel(QWidget *parent);
    ~CurvePanel() override;

    /// Shows choices for the series titled serieTitle, under title, with the regions first
    /// when regionsFirst; done is handed the request once the user accepts good choices.
    void begin(const QString &title, const QString &serieTitle, const CurveChoices &choices,
               bool regionsFirst, std::function<void(const CurveRequest &)> done);
    void accept() override;

    Ui::CurvePanel &ui() { return *m_ui; }

private:
    CurveChoices choices() const;

    std::unique_ptr<Ui::CurvePanel> m_ui;
    std::function<void(const CurveRequest &)> m_done;
};
