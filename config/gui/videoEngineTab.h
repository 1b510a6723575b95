#pragma once
// The Video Engine tab: the link mode radios, the two link fields, the
// note, and the share and publishing-point actions the modes need.
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace mosaro {

class IPrompter;
class TNetShares;
class TWmEncs;
enum class TLinkMode;

struct TVideoEngineContext {
    IPrompter& prompter;
    TNetShares& shares;
    TWmEncs& mediaServer;
    std::string fqdn;
    std::string initials;  // the share's and the publishing point's name
    std::string vrxRoot;   // ends in "/"
    std::string appTitle;
    std::string noteText;
};

class TVideoEngineTab : public QWidget {
    Q_OBJECT
public:
    explicit TVideoEngineTab(TVideoEngineContext context, QWidget* parent = nullptr);

    // The value of Paths/VideoLinkString the tab holds.
    const std::string& videoLinkString() const { return videoLinkString_; }
    // After the fields were loaded: the stored video link string and the radios.
    void showLoaded(const std::string& videoLinkString);
    void setLinkMode(TLinkMode mode);
    void updateShareAndPublishActions();

signals:
    // A radio or Defaults changed the links (the window's change tracking).
    void changed();

private:
    QRadioButton* radio(const char* name, const QString& caption, TLinkMode mode);
    QWidget* buildActions();
    void showLinkMode();
    void resetLinkMode();
    void radioReleased(TLinkMode mode);
    void createShare();
    void deleteShare();
    void publish();
    void unpublish();
    bool haveInitials();

    TVideoEngineContext context_;
    std::string videoLinkString_;
    QRadioButton* radios_[4] = {};
    QLineEdit* wmvField_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QAction* createShare_ = nullptr;
    QAction* deleteShare_ = nullptr;
    QAction* modifyShare_ = nullptr;
    QAction* publish_ = nullptr;
    QAction* unpublish_ = nullptr;
};

}  // namespace mosaro
