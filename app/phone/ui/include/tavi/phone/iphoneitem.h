// iPhoneItem: one row of the phone page's device list. It shows a copy of
// one device record (name, address, an icon that becomes the player badge
// while connected) and one action button by the device's status: connect,
// cancel (connecting) or disconnect (connected). A press is reported with
// OnItemEvent(eType, row index); the row never talks to the proxy. The
// page reuses its rows for every page of its list. GUI thread only.
#pragma once

#include <tavi/phone/devicerecord.h>

#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class QPushButton;

class iPhoneItem : public QWidget {
    Q_OBJECT

public:
    enum ItemEvent : int { Item_Connect = 1, Item_Disconnect = 2, Item_Cancel = 3 };

    iPhoneItem(QWidget* parent, int iIndex);
    ~iPhoneItem() override;

    // A copy of the record, then Refresh.
    void SetData(const DeviceRecord& record);
    // Reset, then a copy when pRecord is not null; no refresh.
    void SetData(const DeviceRecord* pRecord);
    const DeviceRecord& GetData() const { return m_Record; }
    // Derives the whole display from the record.
    void Refresh();

    int Index() const { return m_iIndex; }
    QString IconPicture() const { return m_sIcon; }
    QLabel* NameLabel() const { return m_pName; }
    QLabel* AddressLabel() const { return m_pAddress; }
    QPushButton* ConnectButton() const { return m_pConnect; }
    QPushButton* DisconnectButton() const { return m_pDisconnect; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QLabel* LoadingLabel() const { return m_pLoading; }

signals:
    void OnItemEvent(int eType, int iIndex);

public slots:
    void On_Connect_Clicked();
    void On_Disconnect_Clicked();
    void On_Cancel_Clicked();

private:
    void SetIcon(const QString& sPicture);

    DeviceRecord m_Record;
    int m_iIndex = 0;
    QString m_sIcon;
    QLabel* m_pIcon = nullptr;
    QLabel* m_pName = nullptr;
    QLabel* m_pAddress = nullptr;
    QPushButton* m_pConnect = nullptr;
    QPushButton* m_pDisconnect = nullptr;
    QPushButton* m_pCancel = nullptr;
    QLabel* m_pLoading = nullptr;
    QMovie* m_pMovie = nullptr;
};
