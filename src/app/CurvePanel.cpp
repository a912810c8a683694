// SPDX-License-Identifier: GPL-3.0-or-later
#include "CurvePanel.h"

#include "ui_CurvePanel.h"

// Shows curve choices in a window-modal sheet and turns the fields back into a request when the
// user accepts. begin keeps the callback, fills the fields and opens without blocking. accept
// reads them through choices and either shows the error and stays open, or closes and calls the
// callback. Cancelling calls nothing.
CurvePanel::CurvePanel(QWidget *parent)
    : QDialog(parent, Qt::Sheet), m_ui(std::make_unique<Ui::CurvePanel>())
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &CurvePanel::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &CurvePanel::reject);
}

// Defined here because the header only forward-declares Ui::CurvePanel, and unique_ptr needs the
// complete type to delete it.
CurvePanel::~CurvePanel() = default;

void CurvePanel::begin(const QString &title, const QString &serieTitle, const CurveChoices &choices,
                       bool regionsFirst, std::function<void(const CurveRequest &)> done)
{
    m_done = std::move(done);
    setWindowTitle(title);
    m_ui->serieLabel->setText(QStringLiteral("Series: ") + serieTitle);
    m_ui->contoursBox->setChecked(choices.contours);
    m_ui->levelsField->setText(choices.shares);
    m_ui->bandwidthField->setValue(choices.bandwidth);
    m_ui->meanCheck->setChecked(choices.mean);
    m_ui->samplesCheck->setChecked(choices.samples);
    m_ui->levelField->setValue(choices.level);
    // The panel can be shown again, so a message from an earlier attempt must go.
    m_ui->problemLabel->clear();
    open();
    if (regionsFirst)
        m_ui->meanCheck->setFocus(Qt::OtherFocusReason);
    else
        m_ui->contoursBox->setFocus(Qt::OtherFocusReason);
}

CurveChoices CurvePanel::choices() const
{
    CurveChoices c;
    c.contours = m_ui->contoursBox->isChecked();
    c.shares = m_ui->levelsField->text();
    c.bandwidth = m_ui->bandwidthField->value();
    c.mean = m_ui->meanCheck->isChecked();
    c.samples = m_ui->samplesCheck->isChecked();
    c.level = m_ui->levelField->value();
    return c;
}

void CurvePanel::accept()
{
    QString error;
    const std::optional<CurveRequest> request = choices().request(&error);
    if (!request) {
        // Nothing is lost: the panel stays open with the text as typed.
        m_ui->problemLabel->setText(error);
        m_ui->levelsField->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Closes before the callback, so whatever that opens does not meet a sheet still on the
    // window.
    QDialog::accept();
    if (m_done)
        m_done(*request);
}
