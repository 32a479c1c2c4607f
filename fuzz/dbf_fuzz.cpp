// The dBase table reader: every field of every record.
#include "GIS_SHPReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReaderFuzzSetup();
  std::string file = FuzzFile(".dbf", data, size);
  try {
    TEarthDBFReader table(file);
    // RecordCount is widened to Int64 before the 1 is added, so the largest Integer count can't
    // overflow. The loop deliberately reaches one record past the end.
    for (Integer r = 1; Int64(r) <= Int64(table.RecordCount()) + 1 && r <= 10000; ++r) {
      table.GotoRecord(r);
      // The bound is inclusive: with 3 fields, indexes 0 to 3 are asked for.
      for (Integer f = 0; f <= table.FieldCount(); ++f) {
        (void)table.GetFieldName(f);
        (void)table.GetFieldType(f);
        (void)table.GetFieldValue(f);
      }
    }
  } catch (const Exception&) {
  }
  std::remove(file.c_str());
  return 0;
}
