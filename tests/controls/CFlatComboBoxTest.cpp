/*
 * Drives a real CFlatComboBox through Qt's test events and checks its drawing, its keyboard, wheel
 * and mouse handling, its edit field and what it tells a screen reader. Each test builds its own
 * CComboBed, sets the combo up, shows it and only then sends events, since focus and the popup
 * list need a visible window. Results are read from the list's visibility, the current index, the
 * field's text and the activated signal, which stands for a pick by the user. For the border, a
 * table of expected lines is compared with the rendered widget pixel by pixel.
 */
#include "controls/CFlatComboBox.h"
#include "PixelTools.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The border's rectangles and the click positions are worked out from this size.
constexpr int kWidth = 200;
constexpr int kHeight = 22;

// Takes the colour from the active group whatever state the combo is in, so a disabled combo is
// also expected to draw its border in the active colours.
QColor SystemColour(QPalette::ColorRole role) {
    return QApplication::palette().color(QPalette::Active, role);
}

// One line of the border and the colour all its pixels must have.
struct BorderLine {
    // Names the line in the failure message, since a rectangle alone would be hard to place.
    const char* what;
    QRect line;
    QColor colour;
};

// The combo as the bottom bar holds it: three items, the middle one selected.
struct CComboBed {
    CComboBed() {
        parent.resize(kWidth, kHeight);
        parent.setFont(BarFont());
        combo.Create(QRect(0, 0, kWidth, kHeight), &parent, 1021);
        combo.addItems({"A", "B", "C"});
        // With index 1 of 0 to 2 there is an item on either side, so an unwanted step up or down
        // changes the index and is noticed.
        combo.setCurrentIndex(1);
    }

    void Show() {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // The edit field has the combo as its focus proxy, so the focus ends up on the combo
        // itself.
        combo.lineEdit()->setFocus();
    }

    // Left edge of the style's drop button, which the button frames surround.
    int DropButtonLeft() const {
        // Asks the style for the arrow's rectangle instead of assuming a width, so the expected
        // lines follow the style in use. The option is marked editable because the rectangle may
        // depend on it.
        QStyleOptionComboBox option;
        option.initFrom(&combo);
        option.editable = true;
        return combo.style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo)
            .left();
    }

    // The lines the border consists of in either state.
    std::vector<BorderLine> Border(bool bEnabled) const {
        // The lines are one pixel thick and must not claim a shared corner in two colours. With a
        // size of 200 by 22, the outer top covers x 0 to 198 and leaves the pixel at 199 to the
        // right edge; the outer left covers y 0 to 20 and leaves 21 to the bottom edge.
        const QColor face = SystemColour(QPalette::Button);
        const QColor highlight = SystemColour(QPalette::Light);
        const QColor shadow = SystemColour(QPalette::Dark);
        const int w = kWidth;
        const int h = kHeight;
        const int a = DropButtonLeft();
        // The ring just inside the outer edge is where the states differ most visibly: it has the
        // face colour when enabled and the highlight colour when disabled.
        const QColor ring = bEnabled ? face : highlight;
        std::vector<BorderLine> lines = {
            {"outer top", QRect(0, 0, w - 1, 1), shadow},
            {"outer left", QRect(0, 0, 1, h - 1), shadow},
            {"outer right", QRect(w - 1, 0, 1, h), highlight},
            {"outer bottom", QRect(0, h - 1, w, 1), highlight},
            {"ring top", QRect(1, 1, w - 2, 1), ring},
            {"ring left", QRect(1, 1, 1, h - 2), ring},
            {"ring right", QRect(w - 2, 1, 1, h - 2), ring},
            {"ring bottom", QRect(1, h - 2, w - 2, 1), ring},
            {"column outer left", QRect(a, 2, 1, h - 4), face},
            {"column outer right", QRect(w - 3, 2, 1, h - 4), face},
        };
        // Enabled, the button looks raised: highlight at the top and left, shadow at the right and
        // bottom. At width 200 the top ends at x 195 and the right edge stands at 196; the left
        // ends at y 18 and the bottom edge runs along 19, so the shadow owns the shared corners.
        if (bEnabled) {
            lines.insert(lines.end(),
                         {
                             {"button top", QRect(a + 1, 2, w - a - 5, 1), highlight},
                             {"button left", QRect(a + 1, 2, 1, h - 5), highlight},
                             {"button right", QRect(w - 4, 2, 1, h - 4), shadow},
                             {"button bottom", QRect(a + 1, h - 3, w - a - 4, 1), shadow},
                             {"column inner top", QRect(a + 2, 3, w - a - 6, 1), face},
                             {"column inner bottom", QRect(a + 2, h - 4, w - a - 6, 1), face},
                         });
        } else {
            // Disabled, no raised frame remains: two nested frames, both in the face colour,
            // surround the column. These lines overlap at their corners, which does no harm as
            // they share one colour.
            lines.insert(lines.end(),
                         {
                             {"column outer top", QRect(a, 2, w - a - 2, 1), face},
                             {"column outer bottom", QRect(a, h - 3, w - a - 2, 1), face},
                             {"column inner left", QRect(a + 1, 3, 1, h - 6), face},
                             {"column inner right", QRect(w - 4, 3, 1, h - 6), face},
                             {"column inner top", QRect(a + 1, 3, w - a - 4, 1), face},
                             {"column inner bottom", QRect(a + 1, h - 4, w - a - 4, 1), face},
                         });
        }
        return lines;
    }

    // Renders once and compares every line, without stopping at the first wrong one, so a failure
    // shows all the affected parts. Pixels outside the listed lines are not checked.
    void ExpectBorder(bool bEnabled) {
        const QImage image = Rendered(combo);
        for (const BorderLine& line : Border(bEnabled)) {
            EXPECT_TRUE(AllPixelsAre(image, line.line, line.colour)) << line.what;
        }
    }

    bool ListIsOpen() const { return combo.view()->isVisible(); }

    QWidget parent;
    CFlatComboBox combo;
};

TEST(CFlatComboBoxTest, EnabledAndDisabledBordersHaveTheirFrames) {
    CComboBed bed;
    bed.Show();
    // The third round returns to enabled, to catch anything the disabled look leaves behind.
    for (const bool enabled : {true, false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        bed.combo.setEnabled(enabled);
        bed.ExpectBorder(enabled);
    }
}

TEST(CFlatComboBoxTest, AClickOnTheDropButtonOpensTheListAndLeavesTheNormalLook) {
    CComboBed bed;
    bed.Show();
    // Five pixels to the right of the button's left edge lies past its frame lines, which take up
    // the first three columns.
    const QPoint dropButton(bed.DropButtonLeft() + 5, kHeight / 2);

    QTest::mouseClick(&bed.combo, Qt::LeftButton, {}, dropButton);
    ASSERT_TRUE(bed.ListIsOpen());
    // The key goes to the list's view, which is what is open at this point. Escape closes it
    // without picking an item.
    QTest::keyClick(bed.combo.view(), Qt::Key_Escape);

    EXPECT_FALSE(bed.ListIsOpen());
    bed.ExpectBorder(true);
}

// A key press and whether it is to open the list in the extended mode.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
};

TEST(CFlatComboBoxTest, ExtendedKeysOpenTheListOrDoNothing) {
    const KeyCase cases[] = {
        {Qt::Key_Down, Qt::NoModifier, true},    {Qt::Key_Down, Qt::AltModifier, true},
        {Qt::Key_F4, Qt::NoModifier, false},     {Qt::Key_Up, Qt::NoModifier, false},
        {Qt::Key_PageUp, Qt::NoModifier, false}, {Qt::Key_PageDown, Qt::NoModifier, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        // A new combo for each key, so a list opened by one case cannot affect the next.
        CComboBed bed;
        bed.combo.SetExtendedUI(true);
        bed.Show();
        const QSignalSpy picks(&bed.combo, &QComboBox::activated);

        QTest::keyClick(bed.combo.lineEdit(), c.key, c.modifiers);

        // Whether or not the list opens, the key must neither move the selection away from "B" nor
        // count as a pick.
        EXPECT_EQ(bed.ListIsOpen(), c.opens);
        EXPECT_EQ(bed.combo.currentIndex(), 1);
        EXPECT_EQ(picks.count(), 0);
    }
}

TEST(CFlatComboBoxTest, TheWheelDoesNotScrollTheClosedExtendedList) {
    CComboBed bed;
    bed.combo.SetExtendedUI(true);
    bed.Show();
    const QSignalSpy picks(&bed.combo, &QComboBox::activated);
    const QPoint centre(kWidth / 2, kHeight / 2);
    // An angle of -120 is one notch of a common mouse wheel, turned towards the user.
    QWheelEvent wheel(centre, bed.combo.mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);

    QApplication::sendEvent(&bed.combo, &wheel);

    EXPECT_EQ(bed.combo.currentIndex(), 1);
    EXPECT_EQ(picks.count(), 0);
}

TEST(CFlatComboBoxTest, AnItemIsPickedWithTheKeyboardOrTheMouse) {
    {
        SCOPED_TRACE("keyboard");
        CComboBed bed;
        bed.combo.SetExtendedUI(true);
        bed.Show();
        const QSignalSpy picks(&bed.combo, &QComboBox::activated);

        // The first Down only opens the list, with the selection still on index 1. The second,
        // sent to the list, moves to index 2, and Return picks it, so the signal carries 2 and the
        // field shows "C".
        QTest::keyClick(bed.combo.lineEdit(), Qt::Key_Down);
        QTest::keyClick(bed.combo.view(), Qt::Key_Down);
        QTest::keyClick(bed.combo.view(), Qt::Key_Return);

        ASSERT_EQ(picks.count(), 1);
        EXPECT_EQ(picks.at(0).at(0).toInt(), 2);
        EXPECT_EQ(bed.combo.lineEdit()->text(), "C");
        EXPECT_FALSE(bed.ListIsOpen());
    }
    {
        SCOPED_TRACE("mouse");
        CComboBed bed;
        bed.Show();
        const QSignalSpy picks(&bed.combo, &QComboBox::activated);

        QTest::mouseClick(&bed.combo, Qt::LeftButton, {}, QPoint(kWidth - 8, kHeight / 2));
        ASSERT_TRUE(bed.ListIsOpen());
        QAbstractItemView* list = bed.combo.view();
        // The rectangle is in the viewport's coordinates, so the mouse events below go to the
        // viewport and not to the view. The first item is used because it differs from the
        // selected "B".
        const QPoint firstItem = list->visualRect(list->model()->index(0, 0)).center();
        QTest::mouseMove(list->viewport(), firstItem);
        // Qt takes a click within the double-click interval (its timer runs a little late)
        // for the end of the one that opened the list.
        QTest::qWait(2 * QApplication::doubleClickInterval());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, firstItem);

        ASSERT_EQ(picks.count(), 1);
        EXPECT_EQ(picks.at(0).at(0).toInt(), 0);
        EXPECT_EQ(bed.combo.lineEdit()->text(), "A");
    }
}

// The text to type and the key that would normally complete the entry.
struct TypingCase {
    const char* typed;
    Qt::Key end;
};

TEST(CFlatComboBoxTest, TypedTextNeitherChangesTheFieldNorBecomesAnItemNorPicksOne) {
    // "C" matches an item that could be picked by mistake, and "new.mot" matches none and could be
    // added as a new one. Return and Enter confirm an entry, while Tab leaves the field.
    const TypingCase cases[] = {{"C", Qt::Key_Return},
                                {"new.mot", Qt::Key_Return},
                                {"C", Qt::Key_Tab},
                                {"C", Qt::Key_Enter}};
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.typed << " then " << QKeySequence(c.end).toString().toStdString());
        CComboBed bed;
        bed.combo.SetExtendedUI(true);
        // Gives the focus somewhere to go at the end. It is created before Show because a child
        // added to a parent that is already visible stays hidden and could not take the focus.
        QLineEdit other(&bed.parent);
        bed.Show();
        const QSignalSpy picks(&bed.combo, &QComboBox::activated);
        // Selects the whole text, so that typed characters, if they were accepted, would replace
        // "B".
        QTest::keyClick(bed.combo.lineEdit(), Qt::Key_A, Qt::ControlModifier);

        QTest::keyClicks(bed.combo.lineEdit(), c.typed);
        QTest::keyClick(bed.combo.lineEdit(), c.end);
        // Leaving the field is one more moment at which typed text could be taken over, so the
        // checks come after it.
        other.setFocus();

        EXPECT_EQ(bed.combo.lineEdit()->text(), "B");
        EXPECT_EQ(picks.count(), 0);
        EXPECT_EQ(bed.combo.count(), 3);
        EXPECT_EQ(bed.combo.currentIndex(), 1);
        EXPECT_EQ(bed.combo.itemText(1), "B");
    }
}

// A screen reader names what has the focus: the combo box takes it, and hands it on to its
// edit field.
TEST(CFlatComboBoxTest, TheFieldsNameAndDescriptionReachItsEditFieldWhichHasTheFocus) {
    CComboBed bed;
    bed.combo.SetAccessibleText("Recent files", "The file that is sent");
    bed.Show();
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(&bed.combo);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), &bed.combo);
    QAccessibleInterface* field = combo->focusChild();
    // Qt keeps one accessible interface for each object, so comparing the pointers shows that the
    // focused child is this very edit field.
    ASSERT_EQ(field, QAccessible::queryAccessibleInterface(bed.combo.lineEdit()));

    EXPECT_EQ(field->text(QAccessible::Name), "Recent files");
    EXPECT_EQ(field->text(QAccessible::Description), "The file that is sent");
    EXPECT_EQ(field->text(QAccessible::Value), "B");
    EXPECT_EQ(combo->text(QAccessible::Description), "The file that is sent");
    // indexOfChild gives -1 for an interface that is not a child. A screen reader going down from
    // the combo must be able to find the field that reports the focus.
    EXPECT_GE(combo->indexOfChild(field), 0) << "the edit field is not the combo box's child";
}

} // namespace
