#include <tavi/phone/wizarddlg.h>

#include <QtDebug>

Wizard::Wizard(QWidget* parent) : QDialog(parent) {}

Wizard::~Wizard() = default;

void Wizard::RestartAtPage(int iPage) {
    qDebug("Wizard::RestartAtPage");
    m_Fields.clear();
    m_History.clear();
    for (int i = 0; i < iPage; ++i) m_History.append(i);
    m_iCurrent = iPage;
}

void Wizard::SetField(const QString& strName, const QString& strValue) { m_Fields.insert(strName, strValue); }

QString Wizard::Field(const QString& strName) const { return m_Fields.value(strName); }

void Wizard::OnFinish() {
    emit WizardFinished();
    close();
}

void Wizard::showEvent(QShowEvent* event) {
    // Shown without a current page: start at the first one.
    if (m_iCurrent < 0) RestartAtPage(0);
    QDialog::showEvent(event);
}

WizardDlg::WizardDlg(QWidget* parent) : Wizard(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
}

WizardDlg::~WizardDlg() = default;
