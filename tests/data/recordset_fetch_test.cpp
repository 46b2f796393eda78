// Result sets fetched in blocks: the values must be those of the row-by-row reading, whatever
// the block holds (NULLs, values longer than their bound buffers, rows on a block's edge), and
// a driver that cannot read from inside a block (SQLite3) must still give whole values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/csv_export.h"
#include "data/data_test_support.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund::test {
namespace {

// Everything a caller can see of one field of one row.
struct SeenField {
    std::optional<std::string> value;
    std::optional<std::string> date;  // FormatDbDateTime of DateValue
    bool operator==(const SeenField&) const = default;
};

struct Seen {
    std::vector<std::string> names;
    std::vector<int> types;
    std::vector<std::vector<SeenField>> rows;
    bool operator==(const Seen&) const = default;
};

Seen ReadAll(Recordset& rs) {
    Seen seen;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        seen.names.push_back(rs.FieldName(i));
        seen.types.push_back(rs.FieldType(i));
    }
    for (; !rs.Eof(); rs.MoveNext()) {
        std::vector<SeenField> row;
        for (int i = 0; i < rs.FieldCount(); ++i) {
            SeenField f{rs.Value(i), std::nullopt};
            if (auto d = rs.DateValue(i)) f.date = FormatDbDateTime(*d);
            EXPECT_EQ(rs.IsNull(i), !f.value.has_value());
            row.push_back(f);
        }
        seen.rows.push_back(row);
    }
    return seen;
}

// Field by field, so that a difference names its row and field.
void ExpectSameRows(const Seen& a, const Seen& b) {
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (size_t r = 0; r < a.rows.size(); ++r) {
        for (size_t i = 0; i < a.names.size(); ++i) {
            ASSERT_EQ(a.rows[r][i].value, b.rows[r][i].value)
                << "row " << r + 1 << ", field " << a.names[i];
            ASSERT_EQ(a.rows[r][i].date, b.rows[r][i].date)
                << "row " << r + 1 << ", field " << a.names[i];
        }
    }
}

class BlockFetchTest : public PgDataTest {
  protected:
    void SetUp() override {
        PgDataTest::SetUp();
        blocks.Open(Cs());
        rows.FetchInBlocks = false;
        rows.Open(Cs());
    }

    Connection blocks;
    Connection rows;
};

// Columns of every kind the export distinguishes, with a NULL in each on every fourth row and
// values that outgrow the buffers their columns are bound with: text (bound with a guess),
// varchar without a length (described as 255 wide), bytea, characters outside the BMP.
const char* const kEveryKind =
    "SELECT g AS n, "
    "CASE WHEN g % 4 = 0 THEN NULL ELSE 'O''Neil ' || g END AS name, "
    "CASE WHEN g % 4 = 1 THEN NULL WHEN g % 97 = 0 THEN repeat('長', 5000 + g) "
    "     ELSE 'x' || g END::text AS note, "
    "CASE WHEN g % 4 = 2 THEN NULL WHEN g % 50 = 0 THEN repeat('ab', 400) "
    "     ELSE '😀' || g END::varchar AS vc, "
    "CASE WHEN g % 4 = 3 THEN NULL ELSE ''::text END AS empty, "
    "CASE WHEN g % 4 = 0 THEN NULL ELSE (g * 1.25)::numeric(12,2) END AS amount, "
    "CASE WHEN g % 4 = 1 THEN NULL ELSE g * 12345678901 END::bigint AS big, "
    "CASE WHEN g % 4 = 2 THEN NULL ELSE g / 3.0::float8 END AS f, "
    "CASE WHEN g % 4 = 3 THEN NULL ELSE TIMESTAMP '2024-03-07 14:05:09' + g * INTERVAL '1 day' "
    "     END AS at, "
    "CASE WHEN g % 4 = 0 THEN NULL ELSE DATE '2024-02-28' + g END AS d, "
    "CASE WHEN g % 4 = 1 THEN NULL ELSE TIME '00:00:01' + g * INTERVAL '1 minute' END AS t, "
    "CASE WHEN g % 4 = 2 THEN NULL WHEN g % 60 = 0 THEN decode(repeat('00ff', 700), 'hex') "
    "     ELSE decode(lpad(to_hex(g), 4, '0'), 'hex') END AS bin, "
    "CASE WHEN g % 4 = 3 THEN NULL ELSE g % 2 = 0 END AS flag, "
    "CASE WHEN g % 4 = 0 THEN NULL ELSE 'ab' END::char(3) AS fixed "
    "FROM generate_series(1, 1200) g ORDER BY g";

TEST_F(BlockFetchTest, EveryKindGivesTheValuesOfTheRowByRowReading) {
    auto viaBlocks = blocks.Execute(kEveryKind);
    auto viaRows = rows.Execute(kEveryKind);
    EXPECT_GT(viaBlocks->BlockRows(), 1u);
    EXPECT_EQ(viaRows->BlockRows(), 1u);
    const Seen a = ReadAll(*viaBlocks);
    const Seen b = ReadAll(*viaRows);
    ASSERT_EQ(a.rows.size(), 1200u);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.types, b.types);
    ExpectSameRows(a, b);
    // The long values came whole, not cut at a buffer.
    std::string longNote;
    for (int k = 0; k < 5000 + 194; ++k) longNote += "長";
    EXPECT_EQ(a.rows[193][2].value, longNote);
    EXPECT_EQ(a.rows[99][3].value.value_or("").size(), 800u);
    EXPECT_EQ(a.rows[59][11].value.value_or("").size(), 2800u);
    EXPECT_EQ(*a.rows[0][3].value, "😀1");
    EXPECT_EQ(*a.rows[1][4].value, "");
    EXPECT_FALSE(a.rows[2][4].value.has_value());
}

TEST_F(BlockFetchTest, CsvExportIsByteForByteTheSame) {
    const std::string viaBlocks = folder.File("blocks.csv");
    const std::string viaRows = folder.File("rows.csv");
    ASSERT_TRUE(SaveRST2CSV(*blocks.Execute(kEveryKind), viaBlocks));
    ASSERT_TRUE(SaveRST2CSV(*rows.Execute(kEveryKind), viaRows));
    const std::string bytes = ReadBytes(viaBlocks);
    EXPECT_EQ(bytes, ReadBytes(viaRows));
    EXPECT_GT(bytes.size(), 100000u);
}

// Results that end before, on and just past the edge of a block, and one long value on each
// side of the edge (the last row of a block and the first of the next, read again whole).
TEST_F(BlockFetchTest, ResultsEndingAroundABlockEdge) {
    const std::string shape =
        "SELECT g AS n, CASE WHEN g IN (%A, %B) THEN repeat('z', 3000) "
        "ELSE 'v' || g END::text AS s FROM generate_series(1, %N) g "
        "ORDER BY g";
    auto sql = [&](long n, long a, long b) {
        std::string s = shape;
        s.replace(s.find("%A"), 2, std::to_string(a));
        s.replace(s.find("%B"), 2, std::to_string(b));
        s.replace(s.find("%N"), 2, std::to_string(n));
        return s;
    };
    const long block = static_cast<long>(blocks.Execute(sql(1, 0, 0))->BlockRows());
    ASSERT_GT(block, 1);
    for (long n : {block - 1, block, block + 1, 2 * block}) {
        SCOPED_TRACE("rows " + std::to_string(n));
        auto rs = blocks.Execute(sql(n, block, block + 1));
        long seen = 0;
        for (; !rs->Eof(); rs->MoveNext()) {
            ++seen;
            ASSERT_EQ(rs->Text(0), std::to_string(seen));
            const bool isLong = seen == block || seen == block + 1;
            ASSERT_EQ(rs->Text(1), isLong ? std::string(3000, 'z') : "v" + std::to_string(seen));
        }
        EXPECT_EQ(seen, n);
        EXPECT_TRUE(rs->Eof());
        try {
            rs->MoveNext();
            ADD_FAILURE() << "MoveNext past the end";
        } catch (const RunError& e) {
            EXPECT_EQ(e.Number(), 3021);
        }
    }
}

TEST_F(BlockFetchTest, EmptyResultIsAtItsEndWithItsFields) {
    auto rs = blocks.Execute("SELECT 1 AS a, 'x'::text AS b WHERE false");
    EXPECT_TRUE(rs->Eof());
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->FieldName(1), "b");
    EXPECT_THROW(rs->Value(0), RunError);
    EXPECT_TRUE(blocks.Execute("CREATE TEMP TABLE nothing_back (a int)")->Eof());
}

// The PostgreSQL driver says it can read from inside a block; SQLite3's does not, so its sets
// go row by row and read long values in pieces, even past a declared length SQLite does not
// enforce.
TEST_F(DataTest, SqliteSetsAreReadRowByRowAndWhole) {
    const std::string file = folder.File("fetch.db");
    Connection cn;
    cn.Open("DRIVER={SQLite3};DATABASE=" + file + ";");
    cn.Execute("CREATE TABLE t (n integer, s varchar(5), note text, b blob, at timestamp)");
    cn.Execute(
        "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 700) "
        "INSERT INTO t SELECT n, CASE WHEN n % 3 = 0 THEN NULL ELSE 'value ' || n END, "
        "CASE WHEN n = 500 THEN printf('%.*c', 6000, 'q') ELSE '' END, "
        "CASE WHEN n % 3 = 1 THEN NULL ELSE zeroblob(300) END, "
        "CASE WHEN n % 3 = 2 THEN NULL ELSE '2024-03-07 14:05:09' END FROM g");
    auto rs = cn.Execute("SELECT * FROM t ORDER BY n");
    EXPECT_EQ(rs->BlockRows(), 1u);
    long n = 0;
    for (; !rs->Eof(); rs->MoveNext()) {
        ++n;
        ASSERT_EQ(rs->Text(0), std::to_string(n));
        ASSERT_EQ(rs->IsNull(1), n % 3 == 0);
        if (n % 3 != 0) {
            ASSERT_EQ(rs->Text(1), "value " + std::to_string(n));
        }
        ASSERT_EQ(rs->Text(2), n == 500 ? std::string(6000, 'q') : "");
        ASSERT_FALSE(rs->IsNull(2));
        ASSERT_EQ(rs->IsNull(3), n % 3 == 1);
        if (n % 3 != 1) {
            ASSERT_EQ(rs->Text(3), std::string(600, '0'));
        }
        ASSERT_EQ(rs->IsNull(4), n % 3 == 2);
        if (n % 3 != 2) {
            ASSERT_EQ(FormatDbDateTime(*rs->DateValue(4)), "2024/03/07 14:05:09");
        }
    }
    EXPECT_EQ(n, 700);
}

}  // namespace
}  // namespace vorlund::test
