// iPhoneHelp: the help page of the home page. This host is the page the
// home page creates (870 x 416) with its request signal; the topic buttons
// and explanation panels come with the page's own build-out. GUI thread
// only.
#pragma once

#include <QWidget>

class iPhoneHelp : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 870;
    static constexpr int kHeight = 416;

    explicit iPhoneHelp(QWidget* parent = nullptr);
    ~iPhoneHelp() override;

signals:
    // Requests to the home page, with the phone page's codes.
    void iSettingStatus(int iStatus);
};
