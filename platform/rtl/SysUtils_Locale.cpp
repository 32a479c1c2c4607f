// SysUtils: the global format settings and the fixed table of locales that
// stands in for the system's (texts in Windows-1252, as the platform's ANSI
// code page gives them).
#include <memory>

#include "RtlConsts.h"
#include "SysUtils.h"
#include "TypInfo.h"

TR_CLASS_IMPL(TLanguages) {}

// ---- the global format settings ------------------------------------------------------------
namespace {
// Held both for replacing gSettings and for refilling a thread's cache. It is not recursive, so
// nothing that runs under it may come back for it.
std::mutex gSettingsLock;
std::shared_ptr<const TFormatSettings> gSettings;  // under the lock; nil until first used
// Counts replacements of gSettings. Readers compare it with their cached count, so they take the
// lock only when something has changed.
std::atomic<unsigned> gSettingsChanges{0};

struct TSettingsCache {
  // Starts at a value the counter does not have at startup, so a thread's first read misses and
  // fills Settings before it is dereferenced.
  unsigned Changes = ~0u;
  std::shared_ptr<const TFormatSettings> Settings;
};
thread_local TSettingsCache tSettings;

// Builds the defaults on first demand, whether that is a read or an edit. DefaultFormatSettings
// runs with the lock held, so it must not read the global settings itself.
std::shared_ptr<const TFormatSettings> CurrentSettings() {  // under the lock
  if (!gSettings) gSettings = std::make_shared<const TFormatSettings>(DefaultFormatSettings());
  return gSettings;
}
}  // namespace

// Returns this thread's own snapshot. The shared_ptr keeps it alive when another thread publishes
// new settings, but the next call on this thread after such a change may release it, so a caller
// should not hold the reference across calls.
const TFormatSettings& terrova::GlobalFormatSettings() {
  const unsigned changes = gSettingsChanges.load(std::memory_order_acquire);
  if (tSettings.Changes != changes) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    tSettings.Settings = CurrentSettings();
    // The counter is read again because it may have moved while waiting for the lock. Relaxed is
    // enough here: it only advances under the same lock, so it matches the settings just taken.
    tSettings.Changes = gSettingsChanges.load(std::memory_order_relaxed);
  }
  return *tSettings.Settings;
}

// Copies the current settings, edits the copy and publishes it, so snapshots already handed out
// never change under a reader. The lock spans the whole sequence, so two concurrent edits cannot
// lose each other's work. If edit throws, neither the settings nor the counter has changed. The
// callback must not call this function or GlobalFormatSettings, which may need the same lock.
void terrova::ChangeGlobalFormatSettings(void (*edit)(TFormatSettings& fs, const void* data), const void* data) {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  auto next = std::make_shared<TFormatSettings>(*CurrentSettings());
  edit(*next, data);
  gSettings = std::move(next);
  gSettingsChanges.fetch_add(1, std::memory_order_release);
}

// ---- the locales -------------------------------------------------------------------------------
namespace {
struct TLocaleRow {
  Cardinal LCID;
  const char* Name;
  const char* Ext;
  const char* EnglishName;
  const char* CurrencyString;
  Byte CurrencyFormat, NegCurrFormat;
  char Thousand, Decimal;
  Byte CurrencyDecimals;
  char DateSep, TimeSep, ListSep;
  const char* ShortDate;
  const char* LongDate;
  const char* AM;
  const char* PM;
  const char* ShortTime;
  const char* LongTime;
  // Names are found by counting blanks, so a name must not contain one and none may be left out,
  // or all later names shift. In the literals, a hex escape followed by a letter from a to f needs
  // the string split, or the letter would be read as part of the escape.
  const char* Months;  // twelve long names, then twelve short ones, blank-separated
  const char* Days;    // seven long names from Sunday, then seven short ones
};

// clang-format off
constexpr TLocaleRow kLocales[] = {
    {1033, "English (United States)", "ENU", "English", "$", 0, 0, ',', '.', 2, '/', ':', ',',
     "M/d/yyyy", "dddd, MMMM d, yyyy", "AM", "PM", "h:nn AMPM", "h:nn:ss AMPM",
     "January February March April May June July August September October November December "
     "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec",
     "Sunday Monday Tuesday Wednesday Thursday Friday Saturday Sun Mon Tue Wed Thu Fri Sat"},
    {2057, "English (United Kingdom)", "ENG", "English", "\xA3", 0, 1, ',', '.', 2, '/', ':', ',',
     "dd/MM/yyyy", "dd MMMM yyyy", "AM", "PM", "hh:nn", "hh:nn:ss",
     "January February March April May June July August September October November December "
     "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec",
     "Sunday Monday Tuesday Wednesday Thursday Friday Saturday Sun Mon Tue Wed Thu Fri Sat"},
    {1031, "German (Germany)", "DEU", "German", "\x80", 3, 8, '.', ',', 2, '.', ':', ';',
     "dd.MM.yyyy", "dddd, d. MMMM yyyy", "", "", "hh:nn", "hh:nn:ss",
     "Januar Februar M\xE4rz April Mai Juni Juli August September Oktober November Dezember "
     "Jan Feb Mrz Apr Mai Jun Jul Aug Sep Okt Nov Dez",
     "Sonntag Montag Dienstag Mittwoch Donnerstag Freitag Samstag So Mo Di Mi Do Fr Sa"},
    {1036, "French (France)", "FRA", "French", "\x80", 3, 8, '\xA0', ',', 2, '/', ':', ';',
     "dd/MM/yyyy", "dddd d MMMM yyyy", "", "", "hh:nn", "hh:nn:ss",
     "janvier f\xE9vrier mars avril mai juin juillet ao\xFBt septembre octobre novembre d\xE9""cembre "
     "janv. f\xE9vr. mars avr. mai juin juil. ao\xFBt sept. oct. nov. d\xE9""c.",
     "dimanche lundi mardi mercredi jeudi vendredi samedi dim. lun. mar. mer. jeu. ven. sam."},
    {3082, "Spanish (International Sort)", "ESN", "Spanish", "\x80", 3, 8, '.', ',', 2, '/', ':', ';',
     "dd/MM/yyyy", "dddd, dd' de 'MMMM' de 'yyyy", "", "", "h:nn", "h:nn:ss",
     "enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre diciembre "
     "ene feb mar abr may jun jul ago sep oct nov dic",
     "domingo lunes martes mi\xE9rcoles jueves viernes s\xE1""bado dom lun mar mi\xE9 jue vie s\xE1""b"},
    {1040, "Italian (Italy)", "ITA", "Italian", "\x80", 2, 9, '.', ',', 2, '/', '.', ';',
     "dd/MM/yyyy", "dddd d MMMM yyyy", "", "", "h:nn", "h:nn:ss",
     "gennaio febbraio marzo aprile maggio giugno luglio agosto settembre ottobre novembre dicembre "
     "gen feb mar apr mag giu lug ago set ott nov dic",
     "domenica luned\xEC marted\xEC mercoled\xEC gioved\xEC venerd\xEC sabato dom lun mar mer gio ven sab"},
};
// clang-format on

const TLocaleRow* FindLocale(Cardinal lcid) {
  // Matches the full identifier only, with no fallback to another region of the same language; an
  // unknown one gives nullptr.
  for (const TLocaleRow& r : kLocales)
    if (r.LCID == lcid) return &r;
  return nullptr;
}
// The first row doubles as the user's locale, so reordering the table changes the defaults.
const TLocaleRow& UserLocale() { return kLocales[0]; }

// The n-th blank-separated word of a name list.
AnsiString NameAt(const char* list, int n) {
  std::string_view s(list);
  for (size_t start = 0;; --n) {
    size_t end = s.find(' ', start);
    // Tested before the end check so that the last word, which has no blank after it, is still
    // found: index 13 of the English day list gives "Sat". An index past the end gives an empty
    // string.
    if (n == 0) return AnsiString(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return AnsiString();
    start = end + 1;
  }
}

// The LOCALE_* items the table answers.
enum : Integer {
  kILanguage = 0x01,
  kSLanguage = 0x02,
  kSAbbrevLangName = 0x03,
  kSList = 0x0C,
  kSDecimal = 0x0E,
  kSThousand = 0x0F,
  kSCurrency = 0x14,
  kICurrDigits = 0x19,
  kICurrency = 0x1B,
  kINegCurr = 0x1C,
  kSDate = 0x1D,
  kSTime = 0x1E,
  kSShortDate = 0x1F,
  kSLongDate = 0x20,
  kS1159 = 0x28,
  kS2359 = 0x29,
  kSDayName1 = 0x2A,
  kSAbbrevDayName1 = 0x31,
  kSMonthName1 = 0x38,
  kSAbbrevMonthName1 = 0x44,
  kSEngLanguage = 0x1001,
  kSTimeFormat = 0x1003,
  kIDefaultAnsiCodePage = 0x1004,
};

bool LocaleItem(const TLocaleRow& r, Integer type, AnsiString& out) {
  if (type >= kSDayName1 && type < kSDayName1 + 14) {  // Monday first
    // The items run Monday to Sunday, long then short, while the list starts at Sunday, hence the
    // rotation by one. For example, 0x30 gives i = 6 and index 0, Sunday; 0x31 gives i = 0,
    // shortForm = 1 and index 8, "Mon".
    const int i = (type - kSDayName1) % 7, shortForm = (type - kSDayName1) / 7;
    out = NameAt(r.Days, (i + 1) % 7 + 7 * shortForm);
    return true;
  }
  if (type >= kSMonthName1 && type < kSMonthName1 + 24) {
    // No rotation is needed, since items and list both start at January: 0x44 gives index 12, the
    // first short name.
    out = NameAt(r.Months, type - kSMonthName1);
    return true;
  }
  switch (type) {
    // Four hex digits of the low word, so 1033 becomes "0409".
    case kILanguage: out = IntToHex(Integer(r.LCID & 0xFFFF), 4); return true;
    case kSLanguage: out = r.Name; return true;
    case kSAbbrevLangName: out = r.Ext; return true;
    case kSEngLanguage: out = r.EnglishName; return true;
    case kSList: out = AnsiString(1, r.ListSep); return true;
    case kSDecimal: out = AnsiString(1, r.Decimal); return true;
    case kSThousand: out = AnsiString(1, r.Thousand); return true;
    case kSCurrency: out = r.CurrencyString; return true;
    case kICurrDigits: out = IntToStr(Integer(r.CurrencyDecimals)); return true;
    case kICurrency: out = IntToStr(Integer(r.CurrencyFormat)); return true;
    case kINegCurr: out = IntToStr(Integer(r.NegCurrFormat)); return true;
    case kSDate: out = AnsiString(1, r.DateSep); return true;
    case kSTime: out = AnsiString(1, r.TimeSep); return true;
    case kSShortDate: out = r.ShortDate; return true;
    case kSLongDate: out = r.LongDate; return true;
    case kS1159: out = r.AM; return true;
    case kS2359: out = r.PM; return true;
    // This answers with the long time format; ShortTime has no item here and reaches callers only
    // through FillSettings.
    case kSTimeFormat: out = r.LongTime; return true;
    case kIDefaultAnsiCodePage: out = "1252"; return true;
    default: return false;
  }
}

// Copies empty texts as they are, so German gets empty AM and PM strings here, whereas
// GetLocaleStr would replace them with its default.
void FillSettings(const TLocaleRow& r, TFormatSettings& fs) {
  fs.CurrencyString = r.CurrencyString;
  fs.CurrencyFormat = r.CurrencyFormat;
  fs.NegCurrFormat = r.NegCurrFormat;
  fs.ThousandSeparator = r.Thousand;
  fs.DecimalSeparator = r.Decimal;
  fs.CurrencyDecimals = r.CurrencyDecimals;
  fs.DateSeparator = r.DateSep;
  fs.TimeSeparator = r.TimeSep;
  fs.ListSeparator = r.ListSep;
  fs.ShortDateFormat = r.ShortDate;
  fs.LongDateFormat = r.LongDate;
  fs.TimeAMString = r.AM;
  fs.TimePMString = r.PM;
  fs.ShortTimeFormat = r.ShortTime;
  fs.LongTimeFormat = r.LongTime;
  for (int i = 0; i < 12; ++i) {
    fs.LongMonthNames[i] = NameAt(r.Months, i);
    fs.ShortMonthNames[i] = NameAt(r.Months, 12 + i);
  }
  for (int i = 0; i < 7; ++i) {
    // Index 0 is Sunday, the list's own order, unlike the Monday-first items in LocaleItem.
    fs.LongDayNames[i] = NameAt(r.Days, i);
    fs.ShortDayNames[i] = NameAt(r.Days, 7 + i);
  }
  // The same for each locale; it has no column in the table.
  fs.TwoDigitYearCenturyWindow = 50;
}
}  // namespace

const TSysLocale& SysLocale() {
  static const TSysLocale locale;
  return locale;
}

AnsiString GetLocaleStr(Integer locale, Integer localeType, const AnsiString& def) {
  const TLocaleRow* r = FindLocale(Cardinal(locale));
  AnsiString out;
  // An unknown locale, an unsupported item and an empty text all yield def. Asking 1031 for item
  // 0x28 with "AM" as default therefore returns "AM".
  return r && LocaleItem(*r, localeType, out) && !out.empty() ? out : def;
}

char GetLocaleChar(Integer locale, Integer localeType, char def) {
  // The empty default makes every kind of miss show up as an empty string. Longer texts are cut to
  // their first character.
  const AnsiString s = GetLocaleStr(locale, localeType, AnsiString());
  return s.empty() ? def : s[0];
}

void GetLocaleFormatSettings(Integer lcid, TFormatSettings& fs) {
  const TLocaleRow* r = FindLocale(Cardinal(lcid));
  // An unknown identifier silently gets the first row's settings, so fs is filled either way.
  FillSettings(r ? *r : UserLocale(), fs);
}

void GetFormatSettings() {
  // Overwrites earlier global edits to the fields FillSettings sets; other threads see the result
  // at their next GlobalFormatSettings call.
  terrova::ChangeGlobalFormatSettings([](TFormatSettings& fs) { FillSettings(UserLocale(), fs); });
}

// ---- the language list -------------------------------------------------------------------------
TLanguages::TLanguages() {
  // Keeps the table's order, so list indexes equal row positions.
  for (const TLocaleRow& r : kLocales) fLangs.push_back({r.Name, r.LCID, r.Ext});
}

const TLangRec& TLanguages::At(Integer index) const {
  // The range check behind Name, ID, LocaleID and Ext; a negative index is rejected before the
  // cast to size_t could turn it into a huge one.
  if (index < 0 || index >= Count()) throw ERangeError(RtlConsts::SRangeError);
  return fLangs[size_t(index)];
}

Integer TLanguages::IndexOf(Cardinal lcid) const {
  for (size_t i = 0; i < fLangs.size(); ++i)
    if (fLangs[i].FLCID == lcid) return Integer(i);
  return -1;
}
AnsiString TLanguages::Name(Integer index) const { return At(index).FName; }
AnsiString TLanguages::NameFromLocaleID(Cardinal lcid) const {
  const Integer i = IndexOf(lcid);
  // An unknown identifier gives an empty name, where a bad index would raise an exception.
  return i < 0 ? AnsiString() : fLangs[size_t(i)].FName;
}
AnsiString TLanguages::NameFromLCID(const AnsiString& id) const {
  // Text that is not a number becomes 0, which no row uses, so it also gives an empty name.
  return NameFromLocaleID(Cardinal(StrToIntDef(id, 0)));
}
AnsiString TLanguages::ID(Integer index) const { return HexDisplayPrefix + IntToHex(At(index).FLCID, 8); }
Cardinal TLanguages::LocaleID(Integer index) const { return At(index).FLCID; }
AnsiString TLanguages::Ext(Integer index) const { return At(index).FExt; }

TLanguages& Languages() {
  // Never deleted, so it stays usable from destructors that run at program exit.
  static TLanguages* languages = new TLanguages;  // lives for the whole run
  return *languages;
}
