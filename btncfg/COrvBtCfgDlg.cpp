/*
 * Runs the frameless settings window. The constructor places the controls from the template, then
 * OnInitDialog loads the images, sizes the window to them, sets the texts and reads the stored
 * settings. From then on settings_ is the shared state: clicks and Browse change it, painting
 * reads it, and Apply or OK writes it to the registry. The choice and close images are painted,
 * not widgets; SizeToSkin derives their hitRects_ from hidden controls, and both painting and
 * mouse handling rely on them.
 */
#include "btncfg/COrvBtCfgDlg.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>

#include "btncfg/ProgramFileDialog.h"
#include "platform/debug/Debug.h"

namespace orv {
namespace {

using namespace btncfg;

constexpr std::string_view kCategory = "orv.btncfg";

// The skin's own sizes; a missing image keeps the window usable at them.
constexpr QSize kBackgroundSize(450, 250);
constexpr QSize kChoiceImageSize(28, 28);
constexpr QSize kCloseImageSize(33, 33);
constexpr int kCloseAreaExtraWidth = 6;
constexpr QPoint kBackgroundOrigin(13, 0);
const QColor kTitleOrange(255, 168, 64);

QString Qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

template <typename Control>
Control* Place(Control* control, int id) {
  // The object name is what Control later searches for, so it must stay the plain decimal id.
  control->setObjectName(QString::number(id));
  control->setGeometry(TemplatePixelRect(id));
  return control;
}

QSize SizeOr(const CGdiPlusBitmapResource& image, QSize fallback) {
  return image.IsLoaded() ? QSize(image.Width(), image.Height()) : fallback;
}

}  // namespace

COrvBtCfgDlg::COrvBtCfgDlg(Registry& registry, DWORD buttonCode, const BtnCfgStringTable& strings,
                           ProgramChooser chooser)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      registry_(registry),
      buttonCode_(buttonCode),
      strings_(strings),
      chooser_(chooser ? std::move(chooser) : ProgramChooser(ChooseProgramFile)) {
  // The font has to be in place before OnInitDialog, because the buttons inherit it and
  // FitTextToWidth measures with it.
  QFont font(QString::fromLatin1(kFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  setFont(font);
  // This gives 455 by 300 pixels, which holds only until SizeToSkin fixes the final size.
  resize(DialogUnitsToPixelsX(kTemplateWidth), DialogUnitsToPixelsY(kTemplateHeight));
  CreateControls();
  OnInitDialog();
}

void COrvBtCfgDlg::CreateControls() {
  // The texts given here are provisional, except "Media Player" and "Internet Explorer", which
  // SetTexts leaves alone.
  title_ = Place(new CColorStatic(QStringLiteral("User Define Button Setting"), this), IDC_TITLE);
  choiceTexts_[0] = Place(new CColorStatic(QStringLiteral("Media Player"), this), IDC_MEDIA_PLAYER);
  choiceTexts_[1] = Place(new CColorStatic(QStringLiteral("Internet Explorer"), this), IDC_BROWSER);
  choiceTexts_[2] = Place(
      new CColorStatic(QStringLiteral("Open a program file in your notebook"), this), IDC_PROGRAM);
  path_ = Place(new QLineEdit(this), IDC_PATH);
  path_->setReadOnly(true);
  browse_ = Place(new CColorButton(QStringLiteral("Browse"), this), IDC_BROWSE);
  ok_ = Place(new CColorButton(QStringLiteral("OK"), this), IDOK);
  apply_ = Place(new CColorButton(QStringLiteral("Apply"), this), IDAPPLY);
  cancel_ = Place(new CColorButton(QStringLiteral("Cancel"), this), IDCANCEL);
  ok_->setDefault(true);
  const std::array<int, 4> hitIds{IDC_CHOICE0, IDC_CHOICE1, IDC_CHOICE2, IDC_CLOSE};
  for (std::size_t i = 0; i < hitIds.size(); ++i) {
    // Never shown: they only carry the places of the images.
    hitControls_[i] = Place(new QRadioButton(this), hitIds[i]);
    hitControls_[i]->hide();
  }
  connect(ok_, &QPushButton::clicked, this, &COrvBtCfgDlg::accept);
  connect(apply_, &QPushButton::clicked, this, &COrvBtCfgDlg::OnApply);
  // Cancel needs no undoing: changes live in settings_ until Apply or OK saves them.
  connect(cancel_, &QPushButton::clicked, this, &COrvBtCfgDlg::reject);
  connect(browse_, &QPushButton::clicked, this, &COrvBtCfgDlg::OnBrowse);
}

void COrvBtCfgDlg::OnInitDialog() {
  icon_ = QIcon(QStringLiteral(":/btncfg/ICON/128"));
  setWindowIcon(icon_);
  // The images must be loaded before SizeToSkin, which takes the window, choice and close sizes
  // from them.
  background_.Load("IDR_PNG_BKGROUND");
  choiceOn_.Load("IDR_PNG_BTN_ON");
  choiceOff_.Load("IDR_PNG_BTN_OFF");
  closeImage_.Load("IDR_PNG_BTN_SHUT");
  choiceSize_ = SizeOr(choiceOn_, kChoiceImageSize);
  const QSize closeSize = SizeOr(closeImage_, kCloseImageSize);
  // The clickable area is wider than the image: at the fallback size it is 39 by 33 pixels.
  closeAreaSize_ = QSize(closeSize.width() + kCloseAreaExtraWidth, closeSize.height());
  SizeToSkin();

  title_->SetBkColor(Qt::black);
  title_->SetTextColor(kTitleOrange);
  for (CColorStatic* text : choiceTexts_) text->SetBkColor(Qt::black);
  SetTexts();
  LoadSettings();
}

void COrvBtCfgDlg::SizeToSkin() {
  const QSize skin = SizeOr(background_, kBackgroundSize);
  // The fallback background of 450 by 250 gives a window of 488 by 270.
  setFixedSize(skin.width() + 38, skin.height() + 20);
  windowRect_ = QRect(0, 0, width(), height());
  for (std::size_t i = 0; i < 3; ++i) {
    // The template position is kept and only the size changes. The first choice starts at (18,
    // 46), so at 28 by 28 its hit rectangle runs to (46, 74).
    hitControls_[i]->setGeometry(QRect(hitControls_[i]->pos(), choiceSize_));
  }
  const int windowRight = windowRect_.x() + windowRect_.width();
  // The close area leaves its template position for the top right corner; in a window 488 wide, an
  // area 39 wide starts at x = 449.
  hitControls_[3]->setGeometry(
      QRect(QPoint(windowRight - closeAreaSize_.width(), 0), closeAreaSize_));
  for (std::size_t i = 0; i < hitControls_.size(); ++i) {
    // The rectangles are copies, so moving a hidden control later has no effect until this runs
    // again.
    hitRects_[i] = HitRect::FromPlacement(hitControls_[i]->geometry());
  }
}

void COrvBtCfgDlg::SetTexts() {
  setWindowTitle(Qs(strings_.Text(BtnCfgText::Title)));
  title_->setText(Qs(strings_.Text(BtnCfgText::Title)));
  choiceTexts_[2]->setText(Qs(strings_.Text(BtnCfgText::ProgramChoice)));
  browse_->setText(Qs(strings_.Text(BtnCfgText::Browse)));
  apply_->setText(Qs(strings_.Text(BtnCfgText::Apply)));
  ok_->setText(Qs(strings_.Text(BtnCfgText::Ok)));
  cancel_->setText(Qs(strings_.Text(BtnCfgText::Cancel)));
  // Comes after the texts are set, since the width needed depends on the translation.
  for (CColorButton* button : {browse_, apply_, ok_, cancel_}) button->FitTextToWidth();
}

void COrvBtCfgDlg::LoadSettings() {
  settings_ = LoadButtonSettings(registry_, buttonCode_);
  // Needs the loaded choice, which decides whether Browse is enabled.
  UpdateBrowse();
  path_->setText(QString::fromStdString(settings_.programPath));
  // setText leaves the cursor at the end; moving it to the start shows the beginning of a long
  // path.
  path_->setCursorPosition(0);
}

QWidget* COrvBtCfgDlg::Control(int id) const {
  // Gives null when no direct child carries the id.
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void COrvBtCfgDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen it opens on, and brought to the foreground.
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // On a free area of 1920 by 1080 at the origin, a window of 488 by 270 is moved to (716, 405).
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  raise();
  activateWindow();
}

void COrvBtCfgDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Painted from back to front: black over the whole window, then the skin, then the images on top
  // of it.
  painter.fillRect(windowRect_, Qt::black);
  if (background_.IsLoaded()) painter.drawImage(kBackgroundOrigin, background_.Image());
  if (settings_.choice <= 2) {
    for (DWORD i = 0; i < 3; ++i) {
      const auto& image = i == settings_.choice ? choiceOn_ : choiceOff_;
      if (image.IsLoaded()) {
        // Both states are scaled to choiceSize_, which comes from the "on" image, so switching
        // does not change the size drawn.
        painter.drawImage(QRect(hitRects_[i].TopLeft(), choiceSize_), image.Image());
      }
    }
  }
  if (closeImage_.IsLoaded()) painter.drawImage(hitRects_[3].TopLeft(), closeImage_.Image());
}

void COrvBtCfgDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const DWORD previous = settings_.choice;
    const HitTarget target = HitTest(hitRects_, event->position().toPoint());
    if (target == HitTarget::Close) {
      reject();
      // Leaves before the base class sees the event, as the dialog is already ending.
      return;
    }
    if (target != HitTarget::Nothing) {
      // The values of Choice0 to Choice2 are at once the stored number and the index into
      // hitRects_, so the cast serves both.
      settings_.choice = static_cast<DWORD>(target);
      // repaint draws immediately, so the new choice must already be stored. The second call then
      // redraws the former choice in its "off" state.
      repaint(hitRects_[settings_.choice].Pixels());
      if (previous <= 2) repaint(hitRects_[previous].Pixels());
    }
    UpdateBrowse();
  }
  QDialog::mouseReleaseEvent(event);
}

// Only the button is switched; the path stays in settings_ and is saved with the other choices
// too.
void COrvBtCfgDlg::UpdateBrowse() { browse_->setEnabled(settings_.choice == 2); }

void COrvBtCfgDlg::OnBrowse() {
  const auto chosen = chooser_(this);
  if (!chosen) return;
  // The hub reads at most this many characters; a longer path would be
  // stored but never started.
  if (static_cast<std::size_t>(chosen->size()) > kMaxProgramPathChars) {
    DebugLine(kCategory, "the chosen path is longer than " + std::to_string(kMaxProgramPathChars) +
                             " characters; not taken");
    return;
  }
  // The stored path and the one shown are changed together, so that what Apply saves is what the
  // user sees.
  settings_.programPath = chosen->toStdString();
  path_->setText(*chosen);
  path_->setCursorPosition(0);
}

void COrvBtCfgDlg::OnApply() { SaveButtonSettings(registry_, buttonCode_, settings_); }

void COrvBtCfgDlg::accept() {
  // Saving comes first, because the base class then hides the window and ends exec.
  OnApply();
  QDialog::accept();
}

}  // namespace orv
