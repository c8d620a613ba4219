/*
 * Checks that stored preference text reaches the shared appearance values, and that colors, text
 * sizes and QML bindings follow them. Two tests write a preference file, load it through the
 * service and read the result from the static accessors; two set the shared scope directly, and
 * one loads the bundled fonts. AppearanceScope is a single instance for the whole process, so
 * whatever one test sets would be seen by the next; the fixture therefore restores the defaults
 * after each test. Stored text that is not an exact known value has to give the default look.
 */
#include "prefstestsupport.h"

#include "app/appearance/appearancescope.h"
#include "app/services/appearance/appearanceservice.h"
#include "app/presentation/theme/theme.h"
#include "app/presentation/theme/themecolors.h"
#include "app/presentation/theme/themefonts.h"
#include "app/presentation/theme/themetypography.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/localdatasource.h"

#include <QFontDatabase>
#include <QFontInfo>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Loads appearance from a preference file holding `lines`, through the real service.
void loadAppearance(const QByteArray &lines)
{
    // The file and the service live only for this call. What remains is the state the load put
    // into AppearanceScope, which is what the tests read.
    PreferenceFile file;
    file.writeText("[General]\n" + lines);
    auto repository
        = std::make_shared<LocalDataSource>(file.store(), std::make_shared<MemoryCredentialStore>(), "1.0.0+1");
    AppearanceService service(repository);
    // Waits for the load to finish, because callers read the scope as soon as this returns.
    await(service.load());
}

// The same values the tables below expect from an empty preference file. An appearance setting
// added to the scope and changed by a test needs a line here too.
void resetAppearance()
{
    AppearanceScope &scope = AppearanceScope::instance();
    scope.setTheme(AppThemeId::system);
    scope.setTextScale(AppTextScale::normal);
    scope.setScrollIndicator(false);
}

class AppearanceTest : public ::testing::Test
{
protected:
    // GoogleTest runs this even when a fatal assertion ended the test early, so a failure does not
    // carry its appearance into the next test.
    void TearDown() override { resetAppearance(); }
};

} // namespace

TEST_F(AppearanceTest, PaletteFollowsTheStoredThemeText)
{
    struct Case
    {
        QByteArray stored; // empty: nothing stored
        QColor background;
        QColor separator;
    };
    const QColor system(0x20, 0x0F, 0x30);
    const QColor aurora(0x0B, 0x1A, 0x24);
    const QColor terra(0x1E, 0x14, 0x12);
    // Built with fromRgba() because QColor's constructor from a QRgb value ignores the alpha. Here
    // alpha is 0x1F of 0xFF, about 12 percent, and the comparison includes it.
    const QColor systemSeparator = QColor::fromRgba(qRgba(0xFF, 0xFF, 0xFF, 0x1F));
    // Matching is exact: another case, a leading space, an empty value and an unknown name all
    // give the system palette. The quotes in the " terra" row keep the space as part of the value.
    const std::vector<Case> cases = {
        {"", system, systemSeparator},
        {"appearance_theme=aurora", aurora, QColor::fromRgba(qRgba(0xB4, 0xE1, 0xFF, 0x24))},
        {"appearance_theme=terra", terra, QColor::fromRgba(qRgba(0xFF, 0xDE, 0xC8, 0x24))},
        {"appearance_theme=system", system, systemSeparator},
        {"appearance_theme=Aurora", system, systemSeparator},
        {"appearance_theme=TERRA", system, systemSeparator},
        {"appearance_theme=\" terra\"", system, systemSeparator},
        {"appearance_theme=", system, systemSeparator},
        {"appearance_theme=dark", system, systemSeparator},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        AppearanceScope::instance().setTheme(AppThemeId::terra); // something the load must replace
        loadAppearance(c.stored + "\n");
        EXPECT_EQ(AppColors::background(), c.background);
        EXPECT_EQ(AppColors::separator(), c.separator);
        // The theme's surface has to agree with the palette's background, so both routes to the
        // color are checked.
        EXPECT_EQ(AppTheme::dark().surface, c.background);
    }
}

TEST_F(AppearanceTest, TextScaleAndScrollIndicatorFollowTheStoredValues)
{
    struct Case
    {
        QByteArray lines;
        double factor;
        bool indicator;
    };
    // "Large" and "huge" are not known values, so the scale has to be 1.0 for them.
    const std::vector<Case> cases = {
        {"", 1.0, false},
        {"appearance_text_scale=small\n", 0.88, false},
        {"appearance_text_scale=large\nappearance_scroll_indicator=true\n", 1.16, true},
        {"appearance_text_scale=Large\nappearance_scroll_indicator=false\n", 1.0, false},
        {"appearance_text_scale=huge\n", 1.0, false},
    };
    // Nothing is reset between rows, so the order matters: the third row leaves 1.16 behind, and
    // the fourth passes only if an unknown value puts the default back instead of keeping the
    // previous scale.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        loadAppearance(c.lines);
        EXPECT_DOUBLE_EQ(AppearanceScope::instance().textScaleFactor(), c.factor);
        EXPECT_EQ(AppearanceScope::instance().scrollIndicator(), c.indicator);
    }
}

TEST_F(AppearanceTest, LargeTextScalesEveryStyle)
{
    AppearanceScope::instance().setTextScale(AppTextScale::large);
    // Sizes are rounded to the nearest pixel: 17.4 gives 17 and 16.24 gives 16, while 18.56 gives
    // 19, which cutting off the fraction would not.
    EXPECT_EQ(AppTypography::greeting().pixelSize(), 17); // 15 × 1.16
    EXPECT_EQ(AppTypography::monospace().pixelSize(), 16); // 14 × 1.16
    EXPECT_EQ(AppTheme::dark().titleMedium.pixelSize(), 19); // 16 × 1.16
    EXPECT_EQ(AppTypography::scaled(100), 116);
}

TEST_F(AppearanceTest, BundledFontsAreLoaded)
{
    AppFonts::load();
    // Fatal, because without the bundled files the checks below would only describe whatever font
    // the system substitutes.
    ASSERT_TRUE(AppFonts::sansBundled()) << "Montserrat missing: run scripts/fetch-assets.sh and configure again";
    ASSERT_TRUE(AppFonts::brandBundled()) << "MuseoModerno missing: run scripts/fetch-assets.sh and configure again";

    // The loaded files answer for the plain family names, in every weight the interface uses.
    // (Russian text: fonttest.cpp.)
    struct Case
    {
        const char *family;
        QFont::Weight weight;
        const char *style;
    };
    const Case cases[] = {
        {"Montserrat", QFont::Normal, "Regular"},   {"Montserrat", QFont::Medium, "Medium"},
        {"Montserrat", QFont::DemiBold, "SemiBold"}, {"Montserrat", QFont::Bold, "Bold"},
        {"MuseoModerno", QFont::DemiBold, "SemiBold"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.style);
        QFont font(c.family);
        font.setWeight(c.weight);
        // QFontInfo describes the font that was actually matched, not the one requested. The style
        // name therefore reveals a weight that fell back to a neighbour, such as Medium answered
        // by Regular.
        const QFontInfo info(font);
        // Wrapped in std::string so that the text is compared and not the two pointers.
        EXPECT_EQ(info.family(), c.family == std::string("Montserrat") ? AppFonts::sans() : AppFonts::brand());
        EXPECT_EQ(info.styleName(), c.style);
    }
    EXPECT_EQ(AppFonts::scriptFamilies(), QStringList {QStringLiteral("Montserrat Cyrillic")});
}

// Screens bind to the QML singletons and the shared pieces; all follow the appearance values.
TEST_F(AppearanceTest, QmlPiecesFollowTheAppearance)
{
    // The harness collects QML warnings, which are checked at the end so that they cover both
    // creation and the later changes.
    QmlHarness qml;
    auto object = qml.create(R"(
        import QtQuick
        import QtQuick.Controls
        import Corvane
        Item {
            width: 480; height: 820
            property color background: AppColors.background
            property color accent: AppTheme.dark.primary
            property int greeting: AppTypography.greeting.pixelSize
            property real gutters: contentWidth.left + contentWidth.right
            property bool scrollBarAlwaysOn: bar.policy === ScrollBar.AlwaysOn
            function gradientStart() { return gradientRect.gradient.stops[0].color }
            AppBackground { anchors.fill: parent }
            ContentWidth { id: contentWidth; width: 480 }
            Rectangle { id: gradientRect; width: 10; height: 10; gradient: PrimaryGradient {} }
            ListView { width: 100; height: 100; model: 50; delegate: Item { height: 20 }
                       ScrollBar.vertical: AppScrollBar { id: bar } }
        }
    )");
    ASSERT_TRUE(object);
    // Before any change the defaults must show, which relies on the reset after the previous test.
    // A width of 480 leaves no gutters.
    EXPECT_EQ(object->property("background").value<QColor>(), QColor(0x20, 0x0F, 0x30));
    EXPECT_EQ(object->property("gutters").toDouble(), 0.0);
    EXPECT_FALSE(object->property("scrollBarAlwaysOn").toBool());

    // Changed after the object exists, so the bindings have to update through change
    // notifications. Setting the values before creation would pass even if nothing were notified.
    AppearanceScope::instance().setTheme(AppThemeId::aurora);
    AppearanceScope::instance().setTextScale(AppTextScale::large);
    AppearanceScope::instance().setScrollIndicator(true);

    EXPECT_EQ(object->property("background").value<QColor>(), QColor(0x0B, 0x1A, 0x24));
    EXPECT_EQ(object->property("accent").value<QColor>(), QColor(0x17, 0xA2, 0xD6));
    QVariant gradientStart;
    // The gradient's first stop is read through a function at this moment, not through a bound
    // property. Functions declared in QML without types return a QVariant, so the return argument
    // has to be one.
    QMetaObject::invokeMethod(object.get(), "gradientStart", Q_RETURN_ARG(QVariant, gradientStart));
    EXPECT_EQ(gradientStart.value<QColor>(), QColor(0x3D, 0xDC, 0x97));
    EXPECT_EQ(object->property("greeting").toInt(), 17);
    EXPECT_TRUE(object->property("scrollBarAlwaysOn").toBool());
    EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warnings().join('\n').toStdString();
}
