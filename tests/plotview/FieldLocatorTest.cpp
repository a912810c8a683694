// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotview/FieldLocator.h"
#include "plotview/Diagram.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Reads each file once and keeps it for the whole run, as the tables ask for the same diagram
// dozens of times. The references handed out stay valid because a std::map doesn't move its
// entries when others are added. A file that fails to load is kept too, as an empty diagram: the
// reason is reported once, and later cases find no fields in it.
const Diagram &diagramNamed(const char *file)
{
    static std::map<std::string, Diagram> loaded;
    auto found = loaded.find(file);
    if (found == loaded.end()) {
        QString error;
        // CORVANE_DIAGRAMS must be defined by the build as a string literal, since it is joined to
        // the rest of the path at compile time.
        const auto diagram = Diagram::fromFile(
            QStringLiteral(CORVANE_DIAGRAMS "/%1.json").arg(QLatin1String(file)), &error);
        EXPECT_TRUE(diagram) << error.toStdString();
        found = loaded.emplace(file, diagram.value_or(Diagram())).first;
    }
    return found->second;
}

// The numbers are in corner order, top, left, right, and what a corner stands for changes with the
// diagram: the top is clay for USDA, gravel or sand for the Folk diagrams.
struct Case
{
    const char *diagram;
    double top, left, right;
    const char *field; // nullptr: no field
};

// A negative index is the locator's answer for "no field" and gets a readable name, so that it can
// be compared and printed like any other. Other indices are used unchecked and must belong to this
// diagram.
QString fieldName(const Diagram &diagram, int index)
{
    return index < 0 ? QStringLiteral("(none)") : diagram.fields[std::size_t(index)].name;
}

// Compares names and not indices, so the expected values don't shift when a field is added to a
// file; a renamed field does break its cases. A null field in the table becomes the same "(none)"
// that fieldName() gives for -1. The strings go through std::string so that a failure prints as
// plain text.
void expectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const Diagram &diagram = diagramNamed(c.diagram);
        const FieldLocator locator(diagram);
        const QString expected = c.field ? QString::fromUtf8(c.field) : QStringLiteral("(none)");
        EXPECT_EQ(fieldName(diagram, locator.fieldAt(c.top, c.left, c.right)).toStdString(),
                  expected.toStdString())
            << c.diagram << " at " << c.top << " / " << c.left << " / " << c.right;
    }
}

// USDA: top clay, left sand, right silt; a limit belongs to the finer side.
TEST(FieldLocator, UsdaGivesLimitsToTheFinerClass)
{
    const char *usda = "usda_soil_texture";
    // In the first row, clay 27 is itself the limit between loam and clay loam, and the finer
    // class takes it. On the sand = 0 side, 12 / 0 / 88 is still silt loam, while 27 / 0 / 73 has
    // reached the limit of silty clay loam. The last three rows are the first one rescaled, with
    // 54 / 80 / 66 summing to 200, so the limit must also hold after the rounding that rescaling
    // brings.
    expectCases({
        // The limit cases of the rule.
        {usda, 27, 40, 33, "Clay loam"},
        {usda, 7, 52, 41, "Loam"},
        {usda, 35, 45, 20, "Clay loam"},
        {usda, 40, 0, 60, "Silty clay"},
        {usda, 60, 0, 40, "Clay"},
        // Apices.
        {usda, 100, 0, 0, "Clay"},
        {usda, 0, 100, 0, "Sand"},
        {usda, 0, 0, 100, "Silt"},
        // Inside the fields.
        {usda, 10, 65, 25, "Sandy loam"},
        {usda, 20, 40, 40, "Loam"},
        {usda, 30, 10, 60, "Silty clay loam"},
        {usda, 45, 10, 45, "Silty clay"},
        {usda, 50, 30, 20, "Clay"},
        {usda, 38, 55, 7, "Sandy clay"},
        {usda, 5, 5, 90, "Silt"},
        {usda, 15, 20, 65, "Silt loam"},
        {usda, 4, 88, 8, "Sand"},
        {usda, 5, 80, 15, "Loamy sand"},
        {usda, 30, 55, 15, "Sandy clay loam"},
        {usda, 30, 30, 40, "Clay loam"},
        // Limits on the clay = 0 side: silt + 1.5 clay = 15, silt + 2 clay = 30, silt 50, 80.
        {usda, 0, 85, 15, "Loamy sand"},
        {usda, 0, 70, 30, "Sandy loam"},
        {usda, 0, 50, 50, "Silt loam"},
        {usda, 0, 20, 80, "Silt"},
        // Limits on the silt = 0 side.
        {usda, 10, 90, 0, "Loamy sand"},
        {usda, 15, 85, 0, "Sandy loam"},
        {usda, 20, 80, 0, "Sandy clay loam"},
        {usda, 35, 65, 0, "Sandy clay"},
        {usda, 55, 45, 0, "Clay"},
        // Limits on the sand = 0 side go along it towards clay.
        {usda, 12, 0, 88, "Silt loam"},
        {usda, 27, 0, 73, "Silty clay loam"},
        // Inner limits and corners where three or four classes meet.
        {usda, 20, 52, 28, "Loam"},
        {usda, 40, 20, 40, "Silty clay"},
        {usda, 27, 20, 53, "Silty clay loam"},
        {usda, 12, 8, 80, "Silt loam"},
        {usda, 40, 45, 15, "Clay"},
        {usda, 7, 43, 50, "Silt loam"},
        {usda, 20, 60, 20, "Sandy clay loam"},
        {usda, 10, 40, 50, "Silt loam"},
        // Only proportions count, in any unit.
        {usda, 0.27, 0.40, 0.33, "Clay loam"},
        {usda, 54, 80, 66, "Clay loam"},
        {usda, 2.7e-3, 4.0e-3, 3.3e-3, "Clay loam"},
    });
}

TEST(FieldLocator, FolkGravelSandMudTakesTheFirstFieldOnALimit)
{
    const char *folk = "folk_1954_gravel_sand_mud";
    // The left corner is mud and the right one sand, and their ratio splits each gravel band. 50 /
    // 5 / 45 lies on the 9 : 1 limit of sand to mud and stays muddy sandy gravel, while 50 / 2 /
    // 48 is beyond it. 30 / 35 / 35 lies on the 1 : 1 limit and goes to muddy gravel. A gravel
    // share of 0.01 belongs to the thin band and 0.005 doesn't, so any tolerance in the locator
    // must stay well below that.
    expectCases({
        {folk, 100, 0, 0, "Gravel"},
        {folk, 0, 100, 0, "Mud"},
        {folk, 0, 0, 100, "Sand"},
        {folk, 80, 10, 10, "Gravel"},
        {folk, 50, 40, 10, "Muddy gravel"},
        {folk, 50, 5, 45, "Muddy sandy gravel"},
        {folk, 50, 2, 48, "Sandy gravel"},
        {folk, 30, 35, 35, "Muddy gravel"},
        {folk, 10, 80, 10, "Gravelly mud"},
        {folk, 10, 45, 45, "Gravelly mud"},
        {folk, 10, 30, 60, "Gravelly muddy sand"},
        {folk, 10, 4, 86, "Gravelly sand"},
        {folk, 5, 47.5, 47.5, "Gravelly mud"},
        {folk, 2, 49, 49, "Slightly gravelly sandy mud"},
        {folk, 2, 90, 8, "Slightly gravelly mud"},
        {folk, 2, 30, 68, "Slightly gravelly muddy sand"},
        {folk, 2, 5, 93, "Slightly gravelly sand"},
        // The band of a trace of gravel, 0.01 % thick.
        {folk, 0.01, 50, 49.99, "Slightly gravelly sandy mud"},
        {folk, 0.005, 50, 49.995, "Sandy mud"},
        {folk, 0.005, 30, 69.995, "Muddy sand"},
        {folk, 0, 70, 30, "Sandy mud"},
        {folk, 0, 95, 5, "Mud"},
        {folk, 0, 5, 95, "Sand"},
        {folk, 0, 50, 50, "Sandy mud"},
    });
}

TEST(FieldLocator, FolkSandSiltClay)
{
    const char *folk = "folk_1954_sand_silt_clay";
    // Below the sand field, the ratio of clay (left) to silt (right) decides, with limits at 2 : 1
    // and 1 : 2. Both are tested exactly: 70 / 20 / 10 goes to clayey sand, 70 / 10 / 20 to muddy
    // sand. 50 / 25 / 25 and 10 / 45 / 45 lie on the limits of sand content and take the sandier
    // class.
    expectCases({
        {folk, 100, 0, 0, "Sand"},
        {folk, 0, 100, 0, "Clay"},
        {folk, 0, 0, 100, "Silt"},
        {folk, 95, 3, 2, "Sand"},
        {folk, 70, 25, 5, "Clayey sand"},
        {folk, 70, 20, 10, "Clayey sand"},
        {folk, 70, 15, 15, "Muddy sand"},
        {folk, 70, 10, 20, "Muddy sand"},
        {folk, 70, 5, 25, "Silty sand"},
        {folk, 30, 50, 20, "Sandy clay"},
        {folk, 30, 35, 35, "Sandy mud"},
        {folk, 30, 10, 60, "Sandy silt"},
        {folk, 5, 80, 15, "Clay"},
        {folk, 5, 50, 45, "Mud"},
        {folk, 5, 20, 75, "Silt"},
        {folk, 50, 25, 25, "Muddy sand"},
        {folk, 10, 45, 45, "Sandy mud"},
        {folk, 90, 5, 5, "Sand"},
    });
}

TEST(FieldLocator, ShepardSandSiltClay)
{
    const char *shepard = "shepard_1954_sand_silt_clay";
    // Clay is at the top, sand left, silt right. Several rows are ties: 45 / 10 / 45 has as much
    // clay as silt, 0 / 50 / 50 as much sand as silt and 50 / 50 / 0 as much clay as sand. 20 / 60
    // / 20 is a corner of the central field, which takes it.
    expectCases({
        {shepard, 100, 0, 0, "Clay"},
        {shepard, 0, 100, 0, "Sand"},
        {shepard, 0, 0, 100, "Silt"},
        {shepard, 80, 10, 10, "Clay"},
        {shepard, 33.3, 33.3, 33.4, "Sand-silt-clay"},
        {shepard, 75, 25, 0, "Clay"},
        {shepard, 50, 40, 10, "Sandy clay"},
        {shepard, 40, 50, 10, "Clayey sand"},
        {shepard, 10, 70, 20, "Silty sand"},
        {shepard, 10, 30, 60, "Sandy silt"},
        {shepard, 30, 10, 60, "Clayey silt"},
        {shepard, 60, 10, 30, "Silty clay"},
        {shepard, 45, 10, 45, "Clayey silt"},
        {shepard, 20, 60, 20, "Sand-silt-clay"},
        {shepard, 0, 50, 50, "Silty sand"},
        {shepard, 50, 50, 0, "Sandy clay"},
    });
}

TEST(FieldLocator, FolkSandstones)
{
    const char *qfr = "folk_sandstone_qfr";
    // Under the top field, the ratio of left to right decides. 50 / 37.5 / 12.5 is exactly 3 : 1
    // and still arkose; 50 / 30 / 20 is 1.5 : 1 and lithic arkose. The rows with 95 and 75 at the
    // top also have equal left and right parts, so they sit where limits meet.
    expectCases({
        {qfr, 100, 0, 0, "Quartzarenite"},
        {qfr, 0, 100, 0, "Arkose"},
        {qfr, 0, 0, 100, "Litharenite"},
        {qfr, 97, 2, 1, "Quartzarenite"},
        {qfr, 95, 2.5, 2.5, "Quartzarenite"},
        {qfr, 85, 10, 5, "Subarkose"},
        {qfr, 85, 5, 10, "Sublitharenite"},
        {qfr, 85, 7.5, 7.5, "Subarkose"},
        {qfr, 75, 12.5, 12.5, "Subarkose"},
        {qfr, 50, 45, 5, "Arkose"},
        {qfr, 50, 37.5, 12.5, "Arkose"},
        {qfr, 50, 30, 20, "Lithic arkose"},
        {qfr, 50, 20, 30, "Feldspathic litharenite"},
        {qfr, 50, 5, 45, "Litharenite"},
        {qfr, 0, 50, 50, "Lithic arkose"},
    });
}

TEST(FieldLocator, QapPlutonicRocks)
{
    const char *qap = "qap_plutonic";
    // Within a band of equal top share, the right part's share of left plus right picks the field.
    // With 30 at the top, 10 of 70 (14 %) is syenogranite, 35 of 70 (50 %) monzogranite, 56 of 70
    // (80 %) granodiorite and 67 of 70 (96 %) tonalite. The rows with exactly 90, 60, 20 and 5 at
    // the top show that these limits go to the band above.
    expectCases({
        {qap, 100, 0, 0, "Quartzolite"},
        {qap, 0, 100, 0, "Alkali feldspar syenite"},
        {qap, 0, 0, 100, "Diorite / gabbro / anorthosite"},
        {qap, 95, 3, 2, "Quartzolite"},
        {qap, 70, 20, 10, "Quartz-rich granitoids"},
        {qap, 30, 68, 2, "Alkali feldspar granite"},
        {qap, 30, 60, 10, "Syenogranite"},
        {qap, 30, 35, 35, "Monzogranite"},
        {qap, 30, 14, 56, "Granodiorite"},
        {qap, 30, 3, 67, "Tonalite"},
        {qap, 10, 85, 5, "Quartz alkali feldspar syenite"},
        {qap, 10, 60, 30, "Quartz syenite"},
        {qap, 10, 45, 45, "Quartz monzonite"},
        {qap, 10, 20, 70, "Quartz monzodiorite / quartz monzogabbro"},
        {qap, 10, 5, 85, "Quartz diorite / quartz gabbro / quartz anorthosite"},
        {qap, 2, 95, 3, "Alkali feldspar syenite"},
        {qap, 2, 70, 28, "Syenite"},
        {qap, 2, 60, 38, "Monzonite"},
        {qap, 2, 20, 78, "Monzodiorite / monzogabbro"},
        {qap, 60, 20, 20, "Quartz-rich granitoids"},
        {qap, 20, 40, 40, "Monzogranite"},
        {qap, 5, 47.5, 47.5, "Quartz monzonite"},
        {qap, 0, 50, 50, "Monzonite"},
        {qap, 90, 5, 5, "Quartzolite"},
    });
}

TEST(FieldLocator, AfmSeries)
{
    const char *afm = "afm_irvine_baragar_1971";
    // 50 / 20 / 30 and 51 / 19 / 30 differ by a single unit and fall on either side of the
    // dividing line, so a small shift of that line shows up here.
    expectCases({
        {afm, 100, 0, 0, "Tholeiitic series"},
        {afm, 0, 100, 0, "Calc-alkaline series"},
        {afm, 0, 0, 100, "Tholeiitic series"},
        {afm, 60, 20, 20, "Tholeiitic series"},
        {afm, 50, 20, 30, "Calc-alkaline series"},
        {afm, 51, 19, 30, "Tholeiitic series"},
        {afm, 30, 70, 0, "Tholeiitic series"},
        {afm, 20, 40, 40, "Calc-alkaline series"},
        {afm, 10, 5, 85, "Tholeiitic series"},
        {afm, 5, 20, 75, "Calc-alkaline series"},
        {afm, 0, 9.048, 90.952, "Tholeiitic series"},
    });
}

TEST(FieldLocator, PyroclasticRocks)
{
    const char *pyro = "pyroclastic_schmid_1981";
    // The last three rows lie on limits and fix which neighbour wins: 75 / 25 / 0 goes to the
    // breccia, 25 / 50 / 25 to tuff breccia, and 0 / 75 / 25 to lapilli tuff and not to
    // lapillistone.
    expectCases({
        {pyro, 100, 0, 0, "Pyroclastic breccia / agglomerate"},
        {pyro, 0, 100, 0, "Lapillistone"},
        {pyro, 0, 0, 100, "Tuff / ash tuff"},
        {pyro, 90, 5, 5, "Pyroclastic breccia / agglomerate"},
        {pyro, 50, 25, 25, "Tuff breccia"},
        {pyro, 10, 45, 45, "Lapilli tuff"},
        {pyro, 10, 85, 5, "Lapillistone"},
        {pyro, 10, 5, 85, "Tuff / ash tuff"},
        {pyro, 75, 25, 0, "Pyroclastic breccia / agglomerate"},
        {pyro, 25, 50, 25, "Tuff breccia"},
        {pyro, 0, 75, 25, "Lapilli tuff"},
    });
}

TEST(FieldLocator, FeldsparsLeaveTheMiscibilityGapUnclassified)
{
    const char *feldspar = "feldspar_ab_an_or";
    // The fields don't cover the whole triangle, and nullptr marks compositions that must come
    // back as -1. The gap begins close above 5 at the top: 5 / 45 / 50 is still andesine, 6 / 45 /
    // 49 has no field.
    expectCases({
        {feldspar, 100, 0, 0, "Sanidine"},      {feldspar, 0, 100, 0, "Albite"},
        {feldspar, 0, 0, 100, "Anorthite"},     {feldspar, 30, 40, 30, nullptr},
        {feldspar, 20, 50, 30, nullptr},        {feldspar, 6, 45, 49, nullptr},
        {feldspar, 60, 38, 2, "Sanidine"},      {feldspar, 20, 75, 5, "Anorthoclase"},
        {feldspar, 5, 90, 5, "Albite"},         {feldspar, 2, 80, 18, "Oligoclase"},
        {feldspar, 2, 60, 38, "Andesine"},      {feldspar, 2, 40, 58, "Labradorite"},
        {feldspar, 2, 20, 78, "Bytownite"},     {feldspar, 2, 5, 93, "Anorthite"},
        {feldspar, 0, 70, 30, "Oligoclase"},    {feldspar, 10, 85, 5, "Anorthoclase"},
        {feldspar, 10, 80, 10, "Anorthoclase"}, {feldspar, 5, 45, 50, "Andesine"},
        {feldspar, 5, 55, 40, "Andesine"},
    });
}

TEST(FieldLocator, CompositionsWithoutAPlaceHaveNoField)
{
    // A sum of 100 isn't enough: -1 / 50 / 51 and 10 / -5 / 95 have it and are still refused for
    // the negative part. -10 / -20 / -30 is the subtle one, since dividing by its sum of -60 would
    // give the believable shares 17 / 33 / 50; signs must be checked before scaling. 0 / 0 / 0 has
    // no proportions at all.
    const FieldLocator locator(diagramNamed("usda_soil_texture"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto &c : std::vector<std::array<double, 3>>{
             {0, 0, 0}, {-1, 50, 51}, {10, -5, 95}, {nan, 50, 50}, {inf, 1, 1}, {-10, -20, -30}})
        EXPECT_EQ(locator.fieldAt(c[0], c[1], c[2]), -1) << c[0] << " " << c[1] << " " << c[2];
}

// A fields file from a user is refused with the reason, never half read.
TEST(Diagram, RefusesBadFieldsFilesWithTheReason)
{
    // Wraps a polygon in an otherwise valid file with one named field, so that only the polygon
    // can be the cause of a refusal.
    const auto field = [](const char *polygon) {
        return QByteArray(R"({"fields": [{"name": "f", "polygon": )") + polygon + "}]}";
    };
    // Each row breaks one rule and keeps the others where it can, so the reason can't come from
    // another check. [110, -10, 0] sums to 100 and fails on its range alone; [90, 0, 0] is in
    // range but sums to 90. The three vertices of the "encloses no area" row all have 0 at the
    // right and so lie on one side of the triangle. The reason is only a fragment of the message,
    // so its wording may grow around it.
    const struct
    {
        QByteArray json;
        const char *reason;
    } cases[] = {
        {"{\"fields\": [", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {"{\"name\": \"x\"}", "no list of \"fields\""},
        {R"({"fields": [{"polygon": [[100, 0, 0], [0, 100, 0], [0, 0, 100]]}]})", "has no name"},
        {field("[[100, 0, 0], [0, 100, 0]]"), "fewer than 3 vertices"},
        {field("[[100, 0], [0, 100, 0], [0, 0, 100]]"), "not [top, left, right]"},
        {field("[[110, -10, 0], [0, 100, 0], [0, 0, 100]]"), "not a number from 0 to 100"},
        {field("[[\"a\", 0, 100], [0, 100, 0], [0, 0, 100]]"), "not a number"},
        {field("[[90, 0, 0], [0, 100, 0], [0, 0, 100]]"), "does not sum to 100"},
        {field("[[100, 0, 0], [50, 50, 0], [0, 100, 0]]"), "encloses no area"},
        {R"({"limits": "coarser", "fields": []})", "\"limits\" is"},
    };
    for (const auto &c : cases) {
        // A new string for every case, so that the reason given for an earlier one can't satisfy
        // the check.
        QString error;
        EXPECT_FALSE(Diagram::fromJson(c.json, &error)) << c.json.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason)))
            << c.json.toStdString() << ": " << error.toStdString();
    }
    // Without a "limits" entry, the name usda_soil_texture alone selects the finer side. An
    // unnamed file gets that rule by asking for "finer side", and otherwise the first field wins.
    // An empty list of fields is accepted, which lets the rule be tested by itself.
    const auto usda = Diagram::fromJson(R"({"name": "usda_soil_texture", "fields": []})");
    ASSERT_TRUE(usda);
    EXPECT_EQ(usda->limitRule, LimitRule::FinerSide);
    const auto finer = Diagram::fromJson(R"({"limits": "finer side", "fields": []})");
    ASSERT_TRUE(finer);
    EXPECT_EQ(finer->limitRule, LimitRule::FinerSide);
    EXPECT_EQ(Diagram::fromJson(R"({"fields": []})")->limitRule, LimitRule::FirstField);
}

// The grid only speeds the search up: on a dense lattice, including compositions exactly on
// the limits, it agrees with testing every field in file order.
TEST(FieldLocator, AgreesWithTestingEveryField)
{
    for (const char *file :
         {"usda_soil_texture", "folk_1954_gravel_sand_mud", "folk_1954_sand_silt_clay",
          "shepard_1954_sand_silt_clay", "folk_sandstone_qfr", "qap_plutonic",
          "afm_irvine_baragar_1971", "pyroclastic_schmid_1981", "feldspar_ab_an_or"}) {
        // A copy, because the next line changes the rule, and the diagram kept by diagramNamed()
        // is shared with the other tests.
        Diagram diagram = diagramNamed(file);
        // Testing the fields in file order can only reproduce this rule. With the finer side, the
        // USDA limits would count as mismatches although both answers are right.
        diagram.limitRule = LimitRule::FirstField;
        const FieldLocator locator(diagram);
        int mismatches = 0;
        // Steps of a quarter percent, 401 * 402 / 2 = 80601 compositions for each diagram.
        // Quarters are exact in binary, so t, l and r carry no rounding, and limits at whole
        // percentages are hit exactly.
        for (int top = 0; top <= 400; ++top) {
            for (int left = 0; left + top <= 400; ++left) {
                const double t = top / 4.0, l = left / 4.0, r = 100.0 - t - l;
                int expected = -1;
                // Stops at the first field that holds the composition; -1 remains where none does,
                // which fieldAt() has to match as well.
                for (std::size_t f = 0; f < diagram.fields.size() && expected < 0; ++f)
                    if (locator.fieldHolds(f, t, l, r))
                        expected = int(f);
                // The increment is reached only on a disagreement, so the count stays complete
                // while just the first four are printed for each file.
                if (locator.fieldAt(t, l, r) != expected && ++mismatches < 5)
                    ADD_FAILURE() << file << " at " << t << " / " << l << " / " << r;
            }
        }
        EXPECT_EQ(mismatches, 0) << file;
    }
}

} // namespace
