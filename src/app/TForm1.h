#pragma once
// The main window. It owns every control (from TForm1.ui), the reply timer and the
// controllers that handle the controls' events; it routes WM_DEVICE_REPLY to the
// reply engine and runs the start-up sequence when it is created.

#include "app/AppContext.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui { class TForm1; }

namespace korvane {

// The message that announces a reply in ReplyBuffer (WM_USER + 123).
constexpr QEvent::Type WM_DEVICE_REPLY = static_cast<QEvent::Type>(1147);

// The default processor address shown in the address box at every start.
inline constexpr const char* DefaultProcessorAddress = "192.168.0.100";

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(AppState& state, Platform& platform);
    ~TForm1() override;

    Ui::TForm1& ui() { return *ui_; }
    AppContext& context() { return *ctx_; }
    TForm2& form2() { return *form2_; }

    // Sends WM_DEVICE_REPLY to this window; the reply engine has run when it returns.
    void SendDeviceReply();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ShowOutputColours();

    std::unique_ptr<Ui::TForm1> ui_;
    QTimer timer1_;
    std::unique_ptr<AppContext> ctx_;
    TForm2* form2_ = nullptr;
    std::unique_ptr<LinkController> link_;
    std::unique_ptr<ParamEditor> editor_;
    std::unique_ptr<ReplyEngine> engine_;
    std::unique_ptr<MemorySlots> slots_;
    std::unique_ptr<Localisation> texts_;
    std::unique_ptr<DiagramController> diagram_;
    std::unique_ptr<SettingsFileController> settingsFile_;
    std::unique_ptr<FirmwareController> firmware_;
};

}  // namespace korvane
