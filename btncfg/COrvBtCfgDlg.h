#pragma once
// The settings window of one user-defined button: a black skinned panel
// without a title bar, three image choices (media player, web browser, a
// program file), the program path with Browse, OK / Apply / Cancel and an
// image close button.
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <array>
#include <functional>
#include <optional>

#include "btncfg/BtnCfgLayout.h"
#include "btncfg/BtnCfgStrings.h"
#include "btncfg/ButtonSettings.h"
#include "btncfg/CColorButton.h"
#include "btncfg/CColorStatic.h"
#include "btncfg/CGdiPlusBitmapResource.h"

namespace orv {

class Registry;

class COrvBtCfgDlg : public QDialog {
 public:
  // Chooses a program file for Browse; nothing when the user cancelled.
  using ProgramChooser = std::function<std::optional<QString>(QWidget* owner)>;

  // Builds and initialises the window for the button code; the texts come
  // from `strings`. The chooser defaults to the platform's file dialog.
  COrvBtCfgDlg(Registry& registry, DWORD buttonCode, const BtnCfgStringTable& strings,
               ProgramChooser chooser = {});

  DWORD ButtonCode() const { return buttonCode_; }
  DWORD Choice() const { return settings_.choice; }
  const std::string& ProgramPath() const { return settings_.programPath; }
  const std::array<btncfg::HitRect, 4>& HitRects() const { return hitRects_; }
  QRect WindowRect() const { return windowRect_; }
  // The control of a template id (1, 2, 3, 1001 ... 1010).
  QWidget* Control(int id) const;

  // Saves the choice and the path; the window stays open.
  void OnApply();
  void OnBrowse();

 protected:
  void accept() override;  // OK: save, then end
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void OnInitDialog();
  void SizeToSkin();
  void SetTexts();
  void LoadSettings();
  void UpdateBrowse();

  Registry& registry_;
  const DWORD buttonCode_;
  const BtnCfgStringTable& strings_;
  ProgramChooser chooser_;
  ButtonSettings settings_;

  // Skin images and the sizes taken from them.
  CGdiPlusBitmapResource background_, choiceOn_, choiceOff_, closeImage_;
  QSize choiceSize_, closeAreaSize_;
  std::array<btncfg::HitRect, 4> hitRects_{};  // 1007, 1008, 1009, 1010
  QRect windowRect_;
  QIcon icon_;

  // Controls of the template.
  CColorStatic* title_ = nullptr;
  std::array<CColorStatic*, 3> choiceTexts_{};  // 1002, 1003, 1004
  QLineEdit* path_ = nullptr;
  CColorButton* browse_ = nullptr;
  CColorButton* ok_ = nullptr;
  CColorButton* apply_ = nullptr;
  CColorButton* cancel_ = nullptr;
  std::array<QWidget*, 4> hitControls_{};  // hidden radio buttons 1007 ... 1010
};

}  // namespace orv
