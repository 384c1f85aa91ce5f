// The text dump of a small dual file.
#include <gtest/gtest.h>

#include "emf_test_builder.h"
#include "platform/metafile_reader/metafile_dump.h"

namespace platform::metafile_reader::testing {
namespace {

// Builds one small dual file, parses it and compares its whole dump with the expected text. The
// file mixes GDI records with comments that hold several EMF+ records, so the nesting and
// indentation show as well as the fields. Since the text is compared as a whole, a change to a
// field's name, order or number format has to be made here too.
TEST(DumpMetafile, ListsEmfAndEmfPlusRecordsWithTheirFields) {
    // Ten records are added here, and with the header and the end record that makes the 12 of the
    // dump. The second comment holds 4 bytes of signature and records of 28, 68, 32 and 12 bytes,
    // which gives its DataSize of 144.
    const auto file = EmfBuilder(40, 30, 3)
                          .PlusHeader()
                          .Plus({PlusSetClipRect(0, 0, 40, 30), PlusPen(0, 0xFF112233, 2.5f, 5, {3, 0}),
                                 PlusDrawLines(0, {{1, 2}, {30.5f, 2}}), PlusGetDC()})
                          .Box(30, 0, 0, 40, 30)
                          .CreatePen(1, 0, 1, 0x0000FF)
                          .Select(1)
                          .Box(43, 1, 2, 10, 12)
                          .Font(2, -11, u"Arial")
                          .TextOut(5, 6, u"a\"b")
                          .Select(0x80000007)
                          .Plus({PlusEndOfFile()})
                          .Finish();
    auto parsed = ParseMetafile(file);
    ASSERT_TRUE(std::holds_alternative<ParsedMetafile>(parsed)) << std::get<std::string>(parsed);
    // Some values are chosen for their form: 2.5 and 30.5 keep their fraction while whole floats
    // print without one, the quote inside the text must be escaped, and the handle with its top
    // bit set is marked as a stock object.
    EXPECT_EQ(DumpMetafile(std::get<ParsedMetafile>(parsed)),
              "EMR_HEADER Bounds=(0,0,40,30) Frame=(0,0,1058,793) RecordSignature=0x464D4520 Version=0x00010000 "
              "Bytes=624 Records=12 Handles=3 nDescription=0 nPalEntries=0 Device=(960,540) Millimeters=(254,143)\n"
              "EMR_COMMENT DataSize=32 EMF+\n"
              "  EmfPlusHeader Flags=0x0001 Version=0xDBC01002 EmfPlusFlags=0x00000001 LogicalDpiX=96 LogicalDpiY=96\n"
              "EMR_COMMENT DataSize=144 EMF+\n"
              "  EmfPlusSetClipRect Flags=0x0000 CombineMode=0 ClipRect=(0,0,40,30)\n"
              "  EmfPlusObject Flags=0x0200 ObjectId=0 ObjectType=Pen PenDataFlags=0x0126 PenUnit=0 PenWidth=2.5 "
              "StartCap=2 EndCap=2 LineStyle=5 DashedLineData=[3 0] SolidColor=0xFF112233\n"
              "  EmfPlusDrawLines Flags=0x0000 PenId=0 Count=2 PointData=[(1,2) (30.5,2)]\n"
              "  EmfPlusGetDC Flags=0x0000\n"
              "EMR_INTERSECTCLIPRECT Clip=(0,0,40,30)\n"
              "EMR_CREATEPEN ihPen=1 lopnStyle=0x00000000 lopnWidth=1 lopnColor=0x0000FF\n"
              "EMR_SELECTOBJECT ihObject=1\n"
              "EMR_RECTANGLE Box=(1,2,10,12)\n"
              "EMR_EXTCREATEFONTINDIRECTW ihFonts=2 lfHeight=-11 lfWidth=0 lfEscapement=0 lfOrientation=0 lfWeight=400 "
              "lfItalic=0 lfUnderline=0 lfStrikeOut=0 lfCharSet=0 lfQuality=0 lfPitchAndFamily=0x00 lfFaceName=\"Arial\"\n"
              "EMR_EXTTEXTOUTW Bounds=(0,0,0,0) iGraphicsMode=1 exScale=0 eyScale=0 Reference=(5,6) Chars=3 "
              "Options=0x0000 Rectangle=(0,0,0,0) String=\"a\\\"b\"\n"
              "EMR_SELECTOBJECT ihObject=0x80000007 (stock)\n"
              "EMR_COMMENT DataSize=16 EMF+\n"
              "  EmfPlusEndOfFile Flags=0x0000\n"
              "EMR_EOF nPalEntries=0 SizeLast=20\n");
}

}  // namespace
}  // namespace platform::metafile_reader::testing
