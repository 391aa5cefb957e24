/*
 * Drives the button settings dialog with synthetic mouse events and clicks and compares its state,
 * its pixels and the registry values it leaves. The tests put values into a fake registry, open
 * the dialog for button 0x55, act on it and read the values back. Choices 0, 1 and 2 stand for
 * media player, browser and own program, and Browse is enabled for choice 2 alone. The file
 * chooser is replaced by a function, so no real file dialog opens from Browse; one test examines
 * that dialog separately.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QTranslator>
#include <memory>

#include "btncfg/COrvBtCfgDlg.h"
#include "btncfg/ProgramFileDialog.h"
#include "common/RegistryNames.h"
#include "platform/registry/Utf16.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

namespace orv {
namespace {

using test::App;

using namespace btncfg;
constexpr Hive kHkcu = Hive::CurrentUser;
// The key ends in the button code written in hex, so the dialog opened with 0x55 uses 55 and not
// 85.
const std::string kKey = "Software\\OrvKeyCenter\\55";

// A registry whose keys can be neither opened nor created.
class LockedRegistry final : public Registry {
 public:
  bool KeyExists(Hive, std::string_view) override { return false; }
  bool CreateKey(Hive, std::string_view) override { return false; }
  bool DeleteKey(Hive, std::string_view) override { return false; }
  std::vector<std::string> SubKeys(Hive, std::string_view) override { return {}; }
  std::vector<std::string> ValueNames(Hive, std::string_view) override { return {}; }
  std::optional<RegValue> QueryValue(Hive, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  bool SetValue(Hive, std::string_view, std::string_view, const RegValue&) override {
    // Counts attempts, not successes, so a write tried after the failed CreateKey would still be
    // noticed.
    ++writes;
    return false;
  }
  bool DeleteValue(Hive, std::string_view, std::string_view) override { return false; }
  int writes = 0;
};

// The chooser function given to each dialog counts its calls and returns nextChosenFile, where an
// empty optional means the user cancelled. It captures the fixture, so a dialog must not outlive
// the test.
struct BtnCfgDlgTest : ::testing::Test {
  FakeRegistry registry;
  std::optional<QString> nextChosenFile;
  int chooserCalls = 0;

  // A QApplication must exist before the first widget is made; later calls get the same one.
  void SetUp() override { App(); }

  // Stored values have to be in place before this call, since the tests expect the dialog to show
  // them as soon as it is open.
  std::unique_ptr<COrvBtCfgDlg> Open(Registry& where, const BtnCfgStringTable& strings) {
    auto dialog = std::make_unique<COrvBtCfgDlg>(where, 0x55, strings, [this](QWidget*) {
      ++chooserCalls;
      return nextChosenFile;
    });
    dialog->show();
    return dialog;
  }
  std::unique_ptr<COrvBtCfgDlg> Open() { return Open(registry, StringTableForLocale("C")); }

  // Creating a key that is already there must keep its values, because tests store the choice and
  // the path with two calls in a row.
  void Store(std::string_view name, const RegValue& value) {
    registry.CreateKey(kHkcu, kKey);
    registry.SetValue(kHkcu, kKey, name, value);
  }
  std::optional<RegValue> Stored(std::string_view name) {
    return registry.QueryValue(kHkcu, kKey, name);
  }

  // Sends a release without a press before it. The position is in the target's own coordinates,
  // and the set of held buttons is empty because the button is already up.
  static void ReleaseLeft(QWidget* target, QPoint at) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), target->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  static QString EditText(const COrvBtCfgDlg& dialog) {
    return static_cast<QLineEdit*>(dialog.Control(IDC_PATH))->text();
  }
  static bool BrowseEnabled(const COrvBtCfgDlg& dialog) {
    return dialog.Control(IDC_BROWSE)->isEnabled();
  }
  static void Click(const COrvBtCfgDlg& dialog, int id) {
    // The cast is unchecked, so the id must belong to a push button.
    static_cast<QPushButton*>(dialog.Control(id))->click();
  }
};

TEST_F(BtnCfgDlgTest, WindowIsSizedToTheSkinWithTheCloseAreaAtTheRightEdge) {
  auto dialog = Open();
  EXPECT_EQ(dialog->size(), QSize(488, 270));
  EXPECT_EQ(dialog->WindowRect(), QRect(0, 0, 488, 270));
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("User Define Button Setting"));
  // Template places converted with base units 7 x 16: x * 7 / 4, y * 16 / 8.
  EXPECT_EQ(dialog->Control(IDC_TITLE)->geometry(), QRect(12, 6, 368, 28));
  EXPECT_EQ(dialog->Control(IDC_PATH)->geometry(), QRect(61, 174, 245, 28));
  // For instance, 80 units across become 80 * 7 / 4 = 140 pixels, and 115 units down become 115 *
  // 16 / 8 = 230.
  EXPECT_EQ(dialog->Control(IDOK)->geometry(), QRect(140, 230, 70, 28));
  EXPECT_FALSE(dialog->Control(IDC_CHOICE0)->isVisible());
  const auto& rects = dialog->HitRects();
  // A QRect made from two points includes both corners, so 18 to 46 covers 29 pixels, one more
  // than the 28-pixel ring image. The close area likewise reaches x = 488, one past the window's
  // last column.
  EXPECT_EQ(rects[0].Pixels(), QRect(QPoint(18, 46), QPoint(46, 74)));
  EXPECT_EQ(rects[1].Pixels(), QRect(QPoint(18, 90), QPoint(46, 118)));
  EXPECT_EQ(rects[2].Pixels(), QRect(QPoint(18, 136), QPoint(46, 164)));
  EXPECT_EQ(rects[3].Pixels(), QRect(QPoint(449, 0), QPoint(488, 33)));
}

TEST_F(BtnCfgDlgTest, ReleasingTheLeftButtonSelectsAChoiceOrClosesWithEdgesInside) {
  struct Case {
    QPoint at;
    int choice;  // expected afterwards; -1: the window closed
  };
  // Edges count as inside: x = 46 selects the first choice, x = 47 does not. The point (482, 20)
  // lies just right of the 33-pixel cross, which covers 449 to 481, and still closes the window.
  const std::vector<Case> cases{
      {{18, 46}, 0},   {{46, 46}, 0},  {{18, 74}, 0},  {{46, 74}, 0},   {{47, 60}, 1},
      {{17, 60}, 1},   {{30, 75}, 1},  {{18, 90}, 1},  {{46, 118}, 1},  {{32, 136}, 2},
      {{46, 164}, 2},  {{32, 165}, 1}, {{449, 0}, -1}, {{481, 20}, -1}, {{482, 20}, -1},
      {{488, 33}, -1}, {{448, 10}, 1}, {{470, 34}, 1}, {{200, 120}, 1}, {{5, 5}, 1},
  };
  for (const auto& c : cases) {
    // Every case begins with choice 1, so a click outside all areas is recognised by the 1 staying
    // as it was.
    Store(reg::kFuncOption, MakeDwordValue(1));
    auto dialog = Open();
    // Taken after Store and Open, so the count compares just what the click itself causes.
    const int writesBefore = registry.WriteCount();
    ReleaseLeft(dialog.get(), c.at);
    const auto where = QString("(%1, %2)").arg(c.at.x()).arg(c.at.y()).toStdString();
    if (c.choice < 0) {
      EXPECT_FALSE(dialog->isVisible()) << where;
      EXPECT_EQ(dialog->result(), QDialog::Rejected) << where;
      EXPECT_EQ(registry.WriteCount(), writesBefore) << where << ": closing saved nothing";
    } else {
      EXPECT_TRUE(dialog->isVisible()) << where;
      EXPECT_EQ(dialog->Choice(), static_cast<DWORD>(c.choice)) << where;
      EXPECT_EQ(BrowseEnabled(*dialog), c.choice == 2) << where;
    }
  }
}

TEST_F(BtnCfgDlgTest, OnlyTheLeftButtonsReleaseCounts) {
  auto dialog = Open();
  // Both events hit (30, 150), inside the third area, where releasing the left button would give
  // choice 2; the choice must still be 0 after them.
  QMouseEvent right(QEvent::MouseButtonRelease, QPointF(30, 150),
                    dialog->mapToGlobal(QPointF(30, 150)), Qt::RightButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(dialog.get(), &right);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 150),
                    dialog->mapToGlobal(QPointF(30, 150)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(dialog.get(), &press);
  EXPECT_EQ(dialog->Choice(), 0u);
}

TEST_F(BtnCfgDlgTest, PaintsTheSkinWithTheSelectedRingOnBlack) {
  auto dialog = Open();
  // Grabs the window afresh on each call, so it sees the repaint after a new choice. The pixel is
  // 14 right of and 4 below the area's corner: halfway across the 28-pixel image, near its top, on
  // the ring itself.
  const auto ringTop = [&](int choice) {
    const QImage shot = dialog->grab().toImage();
    const auto& r = dialog->HitRects()[choice];
    return shot.pixelColor(r.left + 14, r.top + 4);
  };
  const QColor green(40, 220, 80), grey(150, 150, 150);
  EXPECT_EQ(ringTop(0), green);
  EXPECT_EQ(ringTop(1), grey);
  EXPECT_EQ(ringTop(2), grey);
  ReleaseLeft(dialog.get(), {30, 150});
  EXPECT_EQ(ringTop(0), grey);
  EXPECT_EQ(ringTop(2), green);
  // The skin is 450 pixels wide in a window of 488, which leaves 38 columns uncovered on the left;
  // x = 5 is one of them.
  const QImage shot = dialog->grab().toImage();
  EXPECT_EQ(shot.pixelColor(5, 200), QColor(Qt::black)) << "erased to black left of the skin";
  EXPECT_EQ(shot.pixelColor(100, 40), QColor(Qt::white)) << "the skin's upper line";
  EXPECT_EQ(shot.pixelColor(449 + 16, 16), QColor(Qt::white)) << "the middle of the cross";
  EXPECT_EQ(dialog->Control(IDC_TITLE)->palette().color(QPalette::WindowText),
            QColor(255, 168, 64));
}

TEST_F(BtnCfgDlgTest, SkinImagesComeFromTheEmbeddedResourcesInTheirSizes) {
  const std::vector<std::tuple<const char*, int, int>> images{{"IDR_PNG_BKGROUND", 450, 250},
                                                              {"IDR_PNG_BTN_ON", 28, 28},
                                                              {"IDR_PNG_BTN_OFF", 28, 28},
                                                              {"IDR_PNG_BTN_SHUT", 33, 33}};
  for (const auto& [name, width, height] : images) {
    CGdiPlusBitmapResource image;
    ASSERT_TRUE(image.Load(name)) << name;
    EXPECT_EQ(QSize(image.Width(), image.Height()), QSize(width, height)) << name;
    EXPECT_TRUE(image.Image().hasAlphaChannel()) << name;
  }
  CGdiPlusBitmapResource image;
  ASSERT_TRUE(image.Load("IDR_PNG_BTN_ON"));
  EXPECT_FALSE(image.Load("IDR_PNG_MISSING"));
  EXPECT_FALSE(image.IsLoaded()) << "a failed load drops the image held before";
}

TEST_F(BtnCfgDlgTest, NoStoredKeyShowsTheMediaPlayerWithBrowseDisabled) {
  auto dialog = Open();
  EXPECT_EQ(dialog->Choice(), 0u);
  EXPECT_EQ(dialog->ProgramPath(), "");
  EXPECT_FALSE(BrowseEnabled(*dialog));
  EXPECT_TRUE(EditText(*dialog).isEmpty());
  Click(*dialog, IDCANCEL);
  EXPECT_FALSE(registry.KeyExists(kHkcu, kKey)) << "Cancel creates nothing";
}

TEST_F(BtnCfgDlgTest, StoredValuesAreReadWithTheirFallbacks) {
  struct Case {
    const char* what;
    // An empty optional means the value is not stored at all, unlike a stored value of length 0.
    std::optional<RegValue> funcOption, appPath;
    DWORD choice;
    std::string path;
  };
  // With the slash in front this is 201 characters and is still read in full, while the path of
  // 300 comes back empty: one that is too long is dropped, not cut.
  const std::string path200(200, 'p');
  std::vector<std::uint8_t> unterminated = Utf8ToUtf16Le("/opt/tool");
  // The two values fall back independently. A choice above 2 or of another type than DWORD becomes
  // 0, and a path that is not a string becomes empty; choice 5 therefore shows 0 but keeps its
  // path "/a".
  const std::vector<Case> cases{
      {"only the key", std::nullopt, std::nullopt, 0, ""},
      {"choice 2 and a path", MakeDwordValue(2), MakeStringValue("/usr/bin/xterm"), 2,
       "/usr/bin/xterm"},
      {"choice 5", MakeDwordValue(5), MakeStringValue("/a"), 0, "/a"},
      {"choice 0xFFFFFFFF", MakeDwordValue(0xFFFFFFFF), std::nullopt, 0, ""},
      {"a 200-character path", MakeDwordValue(2), MakeStringValue("/" + path200), 2, "/" + path200},
      {"a path without terminating zero", MakeDwordValue(1), RegValue{RegType::Sz, unterminated}, 1,
       "/opt/tool"},
      {"a path of length 0", MakeDwordValue(2), RegValue{RegType::Sz, {}}, 2, ""},
      {"a 300-character path", MakeDwordValue(2), MakeStringValue(std::string(300, 'x')), 2, ""},
      {"a choice of 8 bytes", RegValue{RegType::Binary, std::vector<std::uint8_t>(8, 1)},
       std::nullopt, 0, ""},
      {"a choice stored as text \"2\"", MakeStringValue("2"), std::nullopt, 0, ""},
      {"a path stored as a number", MakeDwordValue(2), MakeDwordValue(0x41), 2, ""},
      {"a path stored as binary", MakeDwordValue(2),
       MakeBinaryValue(std::vector<std::uint8_t>{'/', 0, 'x', 0}), 2, ""},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty key. Otherwise the case with 0xFFFFFFFF, which stores no
    // path, would still show the "/a" of the case before it.
    registry.DeleteKey(kHkcu, kKey);
    registry.CreateKey(kHkcu, kKey);
    if (c.funcOption) Store(reg::kFuncOption, *c.funcOption);
    if (c.appPath) Store(reg::kAppPath, *c.appPath);
    auto dialog = Open();
    EXPECT_EQ(dialog->Choice(), c.choice) << c.what;
    EXPECT_EQ(dialog->ProgramPath(), c.path) << c.what;
    EXPECT_EQ(EditText(*dialog).toStdString(), c.path) << c.what << ": shown in full";
    EXPECT_EQ(BrowseEnabled(*dialog), c.choice == 2) << c.what;
  }
}

TEST_F(BtnCfgDlgTest, ApplyAndOkWriteBothValuesExactlyAndCancelNothingMore) {
  // One slash and 199 letters make 200 characters, stored as UTF-16 with a closing zero: (200 + 1)
  // * 2 = 402 bytes.
  const std::string path = "/" + std::string(199, 'q');
  Store(reg::kFuncOption, MakeDwordValue(2));
  Store(reg::kAppPath, MakeStringValue(path));
  auto dialog = Open();
  ReleaseLeft(dialog.get(), {30, 100});  // the browser
  Click(*dialog, IDAPPLY);
  EXPECT_TRUE(dialog->isVisible()) << "Apply keeps the window open";
  EXPECT_EQ(Stored(reg::kFuncOption), MakeDwordValue(1));
  EXPECT_EQ(Stored(reg::kAppPath), MakeStringValue(path)) << "the path is written back unchanged";
  EXPECT_EQ(Stored(reg::kAppPath)->data.size(), (path.size() + 1) * 2) << "with its zero";

  ReleaseLeft(dialog.get(), {30, 60});  // the media player, then Cancel
  Click(*dialog, IDCANCEL);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(Stored(reg::kFuncOption), MakeDwordValue(1)) << "Cancel keeps the applied choice";

  // With the key gone, the reopened dialog starts from choice 0 and an empty path, and saving has
  // to create the key again.
  registry.DeleteKey(kHkcu, kKey);
  dialog = Open();
  ReleaseLeft(dialog.get(), {30, 100});
  Click(*dialog, IDOK);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Stored(reg::kFuncOption), MakeDwordValue(1)) << "OK creates the key";
  EXPECT_EQ(Stored(reg::kAppPath), MakeStringValue("")) << "an empty path is stored too";
}

TEST_F(BtnCfgDlgTest, BrowseShowsTheChosenPathWhichOnlyApplyOrOkStores) {
  auto dialog = Open();
  ReleaseLeft(dialog.get(), {30, 150});
  ASSERT_TRUE(BrowseEnabled(*dialog));
  nextChosenFile = QStringLiteral("/home/user/My Programs/tool with blanks");
  Click(*dialog, IDC_BROWSE);
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(EditText(*dialog), *nextChosenFile);
  EXPECT_FALSE(registry.KeyExists(kHkcu, kKey)) << "nothing saved by Browse";

  nextChosenFile.reset();  // cancelled: nothing changes
  Click(*dialog, IDC_BROWSE);
  EXPECT_EQ(EditText(*dialog), QStringLiteral("/home/user/My Programs/tool with blanks"));
  // The dialog itself refuses this path: the one chosen before stays in place and is what OK
  // stores below.
  nextChosenFile = QString(300, QLatin1Char('z'));  // too long for the hub to read
  Click(*dialog, IDC_BROWSE);
  EXPECT_EQ(dialog->ProgramPath(), "/home/user/My Programs/tool with blanks");

  Click(*dialog, IDOK);
  EXPECT_EQ(Stored(reg::kFuncOption), MakeDwordValue(2));
  EXPECT_EQ(Stored(reg::kAppPath), MakeStringValue("/home/user/My Programs/tool with blanks"))
      << "stored unquoted, as chosen";

  // A fresh dialog on the saved values: a newly chosen path that is then cancelled must leave the
  // stored one alone.
  auto again = Open();
  ReleaseLeft(again.get(), {30, 150});
  nextChosenFile = QStringLiteral("/usr/bin/other");
  Click(*again, IDC_BROWSE);
  Click(*again, IDCANCEL);
  EXPECT_EQ(Stored(reg::kAppPath), MakeStringValue("/home/user/My Programs/tool with blanks"));
}

// Browse's dialog: the filter as the tool writes it, which on Linux lists
// programs by their execute bit as well as ".exe" files, and Qt's own texts
// in the tool's language.
TEST_F(BtnCfgDlgTest, TheFileDialogListsProgramsAndSpeaksTheToolsLanguage) {
  test::TempFolder folder;
  // The three files cover the filter: "tool" has the execute bit but no extension, "setup.exe" has
  // the extension but not the bit, and "notes.txt" has neither and must not be listed.
  test::WriteFile(folder / "tool", "#!/bin/sh\n");
  ::chmod((folder / "tool").c_str(), 0755);
  test::WriteFile(folder / "setup.exe", "MZ");
  test::WriteFile(folder / "notes.txt", "text");

  QTranslator german;
  // The translation is installed before the dialog is built, so that Qt's own labels come out in
  // German.
  ASSERT_TRUE(InstallQtTranslation(StringTableForLocale("de_DE.UTF-8"), german));
  QFileDialog dialog;
  PrepareProgramFileDialog(dialog);
  dialog.setDirectory(QString::fromStdString(folder.path().string()));
  EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("Executable File(*.exe)")});
  // The object name belongs to Qt's own dialog form, so this finds nothing if a native dialog is
  // used in its place.
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->currentText(), QStringLiteral("Executable File(*.exe)"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Speichern unter"));
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

  // The file model fills in the background.
  auto* files = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(files, nullptr);
  QAbstractProxyModel* shown = dialog.proxyModel();
  QStringList listed;
  // Ends as soon as two names are listed, or after 500 rounds of at most 10 ms each, about 5
  // seconds in the worst case. The list is built anew each round, so names seen twice are not
  // counted twice.
  for (int wait = 0; wait < 500 && listed.size() < 2; ++wait) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The filter works in the proxy, so the folder's index must be mapped there from the file
    // model; counting rows in the model itself would include files that the dialog hides.
    const QModelIndex root =
        shown->mapFromSource(files->index(QString::fromStdString(folder.path().string())));
    listed.clear();
    for (int row = 0; row < shown->rowCount(root); ++row) {
      listed << shown->index(row, 0, root).data().toString();
    }
  }
  // The order in which the view lists the files is not part of the check.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{QStringLiteral("setup.exe"), QStringLiteral("tool")}));
  // Keeps German Qt texts from leaking into whatever runs after this in the same binary.
  QCoreApplication::removeTranslator(&german);

  QTranslator english;
  EXPECT_FALSE(InstallQtTranslation(StringTableForLocale("en_US"), english))
      << "English needs no translation";
}

TEST_F(BtnCfgDlgTest, AKeyThatCannotBeCreatedSavesNothingAndOkStillCloses) {
  LockedRegistry locked;
  auto dialog = Open(locked, StringTableForLocale("C"));
  ReleaseLeft(dialog.get(), {30, 100});
  Click(*dialog, IDAPPLY);
  Click(*dialog, IDOK);
  // Two saves were asked for, by Apply and by OK, yet neither got as far as SetValue once
  // CreateKey had failed.
  EXPECT_EQ(locked.writes, 0);
  EXPECT_FALSE(dialog->isVisible());
}

// True when every character of the text has a glyph in some installed font.
bool AllGlyphsPresent(const QString& text, const QFont& font) {
  // Laying the text out lets Qt fall back to other fonts, so each glyph run refers to the font
  // that really supplies its characters. Glyph index 0 is a font's mark for a missing character.
  // An empty text has no runs and passes.
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 glyph : run.glyphIndexes()) {
      if (glyph == 0) return false;
    }
  }
  return true;
}

TEST_F(BtnCfgDlgTest, EveryLanguagesTextsFitTheirControlsWithRealGlyphs) {
  for (const auto& strings : BtnCfgStringTables()) {
    auto dialog = Open(registry, strings);
    const auto language = std::to_string(strings.languageId);
    EXPECT_EQ(dialog->windowTitle().toStdString(), strings.title) << language;
    for (int id : {IDC_TITLE, IDC_MEDIA_PLAYER, IDC_BROWSER, IDC_PROGRAM}) {
      auto* label = static_cast<QLabel*>(dialog->Control(id));
      // The text is measured with word wrap inside the label's room, so it may take several lines
      // as long as the height suffices; the width check catches a single word too long to be
      // wrapped.
      const QRect room = label->contentsRect();
      const QRect needed = QFontMetrics(label->font())
                               .boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, label->text());
      EXPECT_LE(needed.height(), room.height()) << language << " control " << id;
      EXPECT_LE(needed.width(), room.width()) << language << " control " << id;
      EXPECT_TRUE(AllGlyphsPresent(label->text(), label->font())) << language << " control " << id;
    }
    for (int id : {IDC_BROWSE, IDOK, IDAPPLY, IDCANCEL}) {
      auto* button = static_cast<QPushButton*>(dialog->Control(id));
      // Button texts do not wrap, so the whole text plus the margin of the style in use must fit
      // into the button's width.
      const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      const int width = QFontMetrics(button->font()).horizontalAdvance(button->text().trimmed());
      EXPECT_LE(width + margin, button->width()) << language << " button " << id;
      EXPECT_TRUE(AllGlyphsPresent(button->text(), button->font())) << language << " button " << id;
    }
  }
}

}  // namespace
}  // namespace orv
