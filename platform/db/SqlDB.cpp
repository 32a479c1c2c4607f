// SqlDB: Qt SQL connections and the query data set.
#include "SqlDB.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTime>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "TextCodec.h"

using namespace terrova::dbconsts;

// Connects the data set classes to Qt SQL: one class owns a named Qt connection with its
// transactions, and the other runs a statement on it and keeps the rows in the in-memory cache it
// inherits. Opening a query opens the connection, takes parameter values from a master data set,
// runs the select and maps each field definition to a result column; rows then arrive in batches
// as the cache asks for them. Edits go the other way: the write hooks build INSERT, UPDATE or
// DELETE statements from the row values before the cache changes. ToQt and FromQt convert values
// at that border. Connection and queries keep pointers to each other, so closing and destruction
// follow a fixed order: queries first, then the Qt connection.
TR_CLASS_IMPL(TSQLConnection) {}
TR_CLASS_IMPL(TSQLQuery) {}

namespace {
constexpr const char* SRecordChanged = "Record not found or changed by another user";

struct DriverInfo {
  TSQLDriverKind kind;
  const char* name;
  const char* qt;
};
// SetDriverName accepts either text of an entry, and Open passes the Qt one to addDatabase. The
// first entry also serves as the fallback in InfoOf, so the order matters.
constexpr DriverInfo kDrivers[] = {
    {dkSQLite, "SQLite", "QSQLITE"},
    {dkPostgreSQL, "PostgreSQL", "QPSQL"},
    {dkODBC, "ODBC", "QODBC"},
};

const DriverInfo& InfoOf(TSQLDriverKind k) {
  for (const DriverInfo& d : kDrivers)
    if (d.kind == k) return d;
  return kDrivers[0];
}

QString QStr(const AnsiString& s) { return QString::fromStdString(terrova::DisplayText(s)); }
// toStdString gives UTF-8, so lengths and cuts of the result count bytes, not characters.
AnsiString AStr(const QString& s) { return s.toStdString(); }

// ---- values between Qt and the fields ----------------------------------------------------
const QDate kEpoch(1899, 12, 30);

// The date gives whole days from kEpoch and the time a fraction that points away from zero:
// 1899-12-29 06:00 is day -1 and 0.25, so -1.25. An invalid date counts as day 0 and an invalid
// time as midnight, which lets callers pass just one of the two.
TDateTime FromQDateTime(const QDate& d, const QTime& t) {
  double days = d.isValid() ? double(kEpoch.daysTo(d)) : 0.0;
  double frac = t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0.0;
  return days < 0 ? days - frac : days + frac;
}

// Reverses FromQDateTime: -1.25 splits into -1 and 0.25, so it gives 1899-12-29 and 06:00.
// Truncation rather than floor is needed, because the fraction of a negative value still counts
// forward within its day.
void ToQDateTime(TDateTime v, QDate& d, QTime& t) {
  double whole = std::trunc(v);
  double frac = std::fabs(v - whole);
  Int64 ms = Round(frac * 86400000.0);
  // A fraction just below 1 can round up to a full day, which is no valid QTime; it becomes
  // 23:59:59.999 of the same day instead of moving to the next.
  if (ms >= 86400000) ms = 86399999;
  d = kEpoch.addDays(qint64(whole));
  t = QTime::fromMSecsSinceStartOfDay(int(ms));
}

// Gives the type of a typed null in ToQt, so it has to agree with the types that ToQt binds for
// real values. ftBCD falls to QString because decimals are bound as text.
QMetaType QtTypeOf(TFieldType t) {
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return QMetaType::fromType<qlonglong>();
    case ftFloat:
    case ftCurrency: return QMetaType::fromType<double>();
    case ftBoolean: return QMetaType::fromType<bool>();
    case ftDate: return QMetaType::fromType<QDate>();
    case ftTime: return QMetaType::fromType<QTime>();
    case ftDateTime: return QMetaType::fromType<QDateTime>();
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
  }
}

// Picks a field type for a parameter whose type was left at ftUnknown. Integer kinds all widen to
// ftLargeint, and a null or empty value ends as ftString.
TFieldType KindOfVariant(const Variant& v) {
  switch (VarType(v) & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64: return ftLargeint;
    case varSingle:
    case varDouble: return ftFloat;
    case varCurrency: return ftBCD;
    case varBoolean: return ftBoolean;
    case varDate: return ftDateTime;
    case varOleStr: return ftWideString;
    default: return ftString;
  }
}

QVariant ToQt(const Variant& v, TFieldType t) {
  // The type is settled before the null test, so that a null is bound with a type as well.
  if (t == ftUnknown) t = KindOfVariant(v);
  if (v.IsNull() || v.IsEmpty()) return QVariant(QtTypeOf(t));
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return QVariant(qlonglong(v.AsInt64()));
    case ftFloat:
    case ftCurrency: return QVariant(v.AsDouble());
    // Bound as text, since a double could round the decimals of a Currency.
    case ftBCD: return QVariant(QStr(CurrToStr(v.AsCurrency())));
    case ftBoolean: return QVariant(bool(v.AsBoolean()));
    case ftDate:
    case ftTime:
    case ftDateTime: {
      QDate d;
      QTime tm;
      ToQDateTime(VarToDateTime(v), d, tm);
      if (t == ftDate) return QVariant(d);
      if (t == ftTime) return QVariant(tm);
      return QVariant(QDateTime(d, tm));
    }
    case ftWideString: return QVariant(QString::fromStdU16String(VarToWideStr(v)));
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: {
      AnsiString s = VarToStr(v);
      // Built with an explicit size, so zero bytes inside the data do not end it.
      return QVariant(QByteArray(s.data(), qsizetype(s.size())));
    }
    default: return QVariant(QStr(VarToStr(v)));
  }
}

// Text that a database gives for a date, a time or both.
bool ParseDateTimeText(QString s, TDateTime& out) {
  s = s.trimmed();
  if (s.isEmpty()) return false;
  // Databases often put a space between date and time where ISO 8601 has a T: "2024-03-05
  // 14:30:00" is read as "2024-03-05T14:30:00". The replacement works on a copy, as the later
  // attempts need the text unchanged.
  QDateTime dt = QDateTime::fromString(QString(s).replace(' ', 'T'), Qt::ISODateWithMs);
  if (dt.isValid()) {
    out = FromQDateTime(dt.date(), dt.time());
    return true;
  }
  QDate d = QDate::fromString(s.left(10), Qt::ISODate);
  // The length test keeps a longer text that merely starts with a date from losing its tail
  // unnoticed; it goes on to the time formats and, failing those, returns false with out
  // untouched.
  if (d.isValid() && s.size() == 10) {
    out = FromQDateTime(d, QTime());
    return true;
  }
  QTime t = QTime::fromString(s, Qt::ISODateWithMs);
  if (!t.isValid()) t = QTime::fromString(s, Qt::ISODate);
  if (t.isValid()) {
    out = FromQDateTime(QDate(), t);
    return true;
  }
  return false;
}

// A text as UTF-8 to use(view); a short one is converted on the stack.
template <class F> Variant WithUtf8(const QString& text, F use) {
  // The view passed to use points into the stack buffer or a temporary string, so use has to copy
  // the bytes it wants to keep. One UTF-16 unit takes at most 3 bytes in UTF-8, hence the buffer
  // of 256 * 3 = 768. The check of requiredSpace comes on top, because the encoder may ask for
  // more room than that; such a text takes the heap path below.
  constexpr qsizetype kShort = 256;
  if (text.size() <= kShort) {
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char buffer[kShort * 3];
    if (utf8.requiredSpace(text.size()) <= qsizetype(sizeof buffer)) {
      char* end = utf8.appendToBuffer(buffer, text);
      return use(std::string_view(buffer, size_t(end - buffer)));
    }
  }
  return use(std::string_view(AStr(text)));
}

// Turns a driver's value into the Variant kind of the field type t. A null gives Null() for every
// type, and a value that cannot be converted raises an error naming the field.
Variant FromQt(const QVariant& q, TFieldType t, const AnsiString& fieldName) {
  if (q.isNull() || !q.isValid()) return Null();
  auto bad = [&]() -> Variant {
    // DatabaseError raises, so bad() returns no value; its return type lets the callers write it
    // as a return. The value is cut to 64 bytes to keep a long text out of the message.
    DatabaseError(Format(SInvalidFieldValue, AStr(q.toString()).substr(0, 64), fieldName));
  };
  int id = q.metaType().id();
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: {
      bool ok = false;
      qlonglong n = q.toLongLong(&ok);
      if (!ok) return bad();
      // Values that fit 32 bits become Integer. Anything larger stays Int64 even for a smaller
      // field type: 3000000000 in an ftInteger column comes out as varInt64, which FetchRows takes
      // as the sign to run the field's own check.
      if (t != ftLargeint && n >= INT32_MIN && n <= INT32_MAX) return Variant(Integer(n));
      return Variant(Int64(n));
    }
    case ftFloat:
    case ftCurrency: {
      bool ok = false;
      double d = q.toDouble(&ok);
      if (!ok) return bad();
      return Variant(d);
    }
    case ftBCD: {
      Currency c;
      // The text is tried first, because it carries the exact decimals that RunSelect asks the
      // driver for. The double is the second choice, for text that TryStrToCurr does not take.
      if (TryStrToCurr(AStr(q.toString().trimmed()), c)) return Variant(c);
      bool ok = false;
      double d = q.toDouble(&ok);
      // NaN, infinity and magnitudes from 9.2e14 up end in the error rather than in a conversion
      // to Currency.
      if (!ok || !std::isfinite(d) || std::fabs(d) >= 9.2e14) return bad();
      return Variant(Currency::FromDouble(d));
    }
    case ftBoolean: {
      // Drivers without a real boolean give numbers or words, so other types are compared as
      // lower-case text. A text outside both lists is an error, not false.
      if (id == QMetaType::Bool) return Variant(q.toBool());
      QString s = q.toString().trimmed().toLower();
      if (s == "t" || s == "true" || s == "1" || s == "y" || s == "yes" || s == "-1") return Variant(true);
      if (s == "f" || s == "false" || s == "0" || s == "n" || s == "no") return Variant(false);
      return bad();
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // The type the driver delivered decides here, not t: a QDateTime in an ftDate column keeps
      // its time at this point, and FetchRows then passes it through the field's Coerce.
      if (id == QMetaType::QDateTime) {
        QDateTime dt = q.toDateTime();
        return Variant::FromDate(FromQDateTime(dt.date(), dt.time()));
      }
      if (id == QMetaType::QDate) return Variant::FromDate(FromQDateTime(q.toDate(), QTime()));
      if (id == QMetaType::QTime) return Variant::FromDate(FromQDateTime(QDate(), q.toTime()));
      TDateTime d;
      if (!ParseDateTimeText(q.toString(), d)) return bad();
      return Variant::FromDate(d);
    }
    case ftWideString: return Variant(q.toString().toStdU16String());
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: {
      QByteArray b = q.toByteArray();
      return Variant(AnsiString(b.constData(), size_t(b.size())));
    }
    default: {
      // Bytes are taken over as they are; going through toString would decode them as UTF-8 and
      // could change them.
      if (id == QMetaType::QByteArray) {
        QByteArray b = q.toByteArray();
        return Variant(AnsiString(b.constData(), size_t(b.size())));
      }
      return WithUtf8(q.toString(), [](std::string_view s) { return Variant(s); });
    }
  }
}

// The field type for a column that the driver describes.
void DefineFromQt(TFieldDefs* defs, const QSqlField& f) {
  AnsiString name = AStr(f.name());
  TFieldType t = ftString;
  Integer size = 0;
  switch (f.metaType().id()) {
    case QMetaType::Bool: t = ftBoolean; break;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Char:
    case QMetaType::UChar: t = ftInteger; break;
    // Unsigned 32-bit values go up to 4294967295, beyond a signed Integer, so they need the 64-bit
    // field type.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: t = ftLargeint; break;
    case QMetaType::Float:
    case QMetaType::Double:
      t = ftFloat;
      // Exact decimals that fit a Currency.
      if (f.precision() > 0 && f.precision() <= 4 && f.length() > 0 && f.length() <= 18) {
        // For a decimal of length 10 with 2 digits after the point, Size becomes 2 and, further
        // down, Precision 10. A column outside these limits, or one without a declared precision,
        // stays a float.
        t = ftBCD;
        size = f.precision();
      }
      break;
    case QMetaType::QDate: t = ftDate; break;
    case QMetaType::QTime: t = ftTime; break;
    case QMetaType::QDateTime: t = ftDateTime; break;
    case QMetaType::QByteArray: t = ftBlob; break;
    default:
      // Text of a known, sane length is a string field; any other is a memo.
      if (f.length() > 0 && f.length() <= 8192) {
        size = Integer(f.length());
      } else {
        t = ftMemo;
      }
  }
  if (t == ftInteger || t == ftLargeint) {
    // Marks columns the database numbers itself; WriteInsert leaves them out while they are null.
    if (f.isAutoValue()) t = ftAutoInc;
  }
  // Fields are found by name, so a select that returns two columns of one name, as a join easily
  // does, needs an alias for one of them.
  if (defs->IndexOf(name) >= 0) DatabaseError(Format(SDuplicateFieldName, name));
  TFieldDef* d = defs->AddFieldDef();
  d->SetName(name);
  d->SetDataType(t);
  d->SetSize(size);
  if (t == ftBCD) d->SetPrecision(Integer(f.length()));
}

// Qt keeps connections by name for the whole process, so each TSQLConnection needs a name of its
// own; the atomic keeps numbers distinct when several threads create connections. The first is
// "terrova-db-1".
std::atomic<unsigned> gConnectionSerial{0};

}  // namespace

// ---- TSQLConnection ----------------------------------------------------------------------
TSQLConnection::TSQLConnection(TComponent* AOwner)
    : TComponent(AOwner), fQtName("terrova-db-" + std::to_string(++gConnectionSerial)) {}

// An exception may not leave a destructor, so errors of Close are dropped. Queries that outlive
// the connection then lose their pointer to it, and their own destructor skips RemoveDataSet.
TSQLConnection::~TSQLConnection() {
  try {
    Close();
  } catch (...) {}
  for (TSQLQuery* q : std::vector<TSQLQuery*>(fDataSets)) q->fConnection = nullptr;
}

void TSQLConnection::SetDriverName(const AnsiString& name) {
  for (const DriverInfo& d : kDrivers)
    if (AnsiSameText(name, d.name) || AnsiSameText(name, d.qt)) {
      Driver = d.kind;
      return;
    }
  DatabaseError(Format("Unknown database driver '%s'", name), this);
}

AnsiString TSQLConnection::DriverName() const { return InfoOf(Driver).name; }

AnsiString TSQLConnection::Scrub(const AnsiString& text) const {
  // An empty search text is found at every position, so without this return the loop would put
  // asterisks all through the message.
  if (fPassword.empty()) return text;
  AnsiString out = text;
  for (size_t at = out.find(fPassword); at != AnsiString::npos; at = out.find(fPassword, at + 3))
    out.replace(at, fPassword.size(), "***");
  return out;
}

// Prefers the database's own message and appends the driver's in parentheses when it says
// something more. The whole text passes through Scrub, since drivers may echo connection settings.
void TSQLConnection::RaiseSqlError(const AnsiString& what, const QSqlError& e) const {
  AnsiString text = AStr(e.databaseText().trimmed());
  AnsiString driver = AStr(e.driverText().trimmed());
  if (text.empty()) text = driver;
  else if (!driver.empty() && text.find(driver) == AnsiString::npos) text += " (" + driver + ")";
  DatabaseError(Scrub(what + ": " + text), const_cast<TSQLConnection*>(this));
}

// The false argument stops QSqlDatabase::database from opening a closed connection, which would
// turn this question into a connection attempt. The other calls in the file pass it for the same
// reason.
bool TSQLConnection::Connected() const {
  return QSqlDatabase::contains(QStr(fQtName)) && QSqlDatabase::database(QStr(fQtName), false).isOpen();
}

void TSQLConnection::CheckConnected() const {
  if (Connected()) return;
  // Close and a failed Open both remove the Qt connection, so one that is still registered but not
  // open was lost along the way.
  if (QSqlDatabase::contains(QStr(fQtName)))
    DatabaseError("The connection to the database was lost", const_cast<TSQLConnection*>(this));
  DatabaseError("Not connected", const_cast<TSQLConnection*>(this));
}

void TSQLConnection::Open() {
  if (Connected()) return;
  const DriverInfo& info = InfoOf(Driver);
  if (!QSqlDatabase::isDriverAvailable(info.qt))
    DatabaseError(Format("The %s driver is not available: client library not found", info.name), this);
  QString name = QStr(fQtName);
  {
    QSqlDatabase db =
        QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase::addDatabase(info.qt, name);
    db.setDatabaseName(QStr(DatabaseName));
    db.setHostName(QStr(HostName));
    if (Port > 0) db.setPort(Port);
    db.setUserName(QStr(UserName));
    db.setPassword(QStr(fPassword));
    db.setConnectOptions(QStr(ConnectOptions));
    if (!db.open()) {
      // The error is copied first, because the handle is about to be replaced. Qt wants no live
      // handle when a connection is removed, so db is emptied before removeDatabase; the
      // registration goes away and a later Open starts anew.
      QSqlError e = db.lastError();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(name);
      RaiseSqlError(Format("Unable to connect to %s database '%s'", info.name, DatabaseName), e);
    }
  }
  fInTransaction = false;
  if (AfterConnect) AfterConnect(this);
}

void TSQLConnection::Close() {
  // Queries close first, as their QSqlQuery objects still use the connection. The loop runs over a
  // copy of the list, so events fired by Close may change the original.
  for (TSQLQuery* q : std::vector<TSQLQuery*>(fDataSets))
    if (q->Active()) q->Close();
  QString name = QStr(fQtName);
  if (!QSqlDatabase::contains(name)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // A transaction still open at this point is rolled back: uncommitted changes are lost unless
    // Commit ran before.
    if (fInTransaction) db.rollback();
    db.close();
  }
  // Stands outside the block above so that db is already destroyed; Qt warns about, and may break,
  // handles still in use when a connection is removed.
  QSqlDatabase::removeDatabase(name);
  fInTransaction = false;
  if (AfterDisconnect) AfterDisconnect(this);
}

// Binds the values of the ":name" markers in their places; a statement
// without parameters runs as it stands (servers prepare only some kinds).
bool TSQLConnection::Run(QSqlQuery& q, const AnsiString& sql, TParams& params) const {
  std::vector<AnsiString> names;
  AnsiString text = params.ParseSQL(sql, false, &names);
  if (names.empty()) return q.exec(QStr(text));
  if (!q.prepare(QStr(text))) return false;
  for (const AnsiString& n : names) {
    TParam* p = params.ParamByName(n);
    // addBindValue binds by position, so the values have to be added in the order of names.
    q.addBindValue(ToQt(p->Value(), p->DataType));
  }
  return q.exec();
}

Integer TSQLConnection::ExecSQL(const AnsiString& sql, TParams* params) {
  // Requires an open connection, unlike TSQLQuery::ExecSQL, which opens it when needed.
  CheckConnected();
  QSqlQuery q(QSqlDatabase::database(QStr(fQtName), false));
  TParams none;
  if (!Run(q, sql, params ? *params : none)) RaiseSqlError("SQL error", q.lastError());
  return Integer(q.numRowsAffected());
}

void TSQLConnection::StartTransaction() {
  CheckConnected();
  QSqlDatabase db = QSqlDatabase::database(QStr(fQtName), false);
  // Transactions do not nest; a second start raises before the driver is asked.
  if (fInTransaction) DatabaseError("A transaction is already active", this);
  if (!db.transaction()) RaiseSqlError("Unable to start a transaction", db.lastError());
  fInTransaction = true;
}

void TSQLConnection::Commit() {
  CheckConnected();
  QSqlDatabase db = QSqlDatabase::database(QStr(fQtName), false);
  if (!db.commit()) RaiseSqlError("Unable to commit", db.lastError());
  // Reached after a successful commit. When the commit fails the flag stays set, so the caller can
  // still call Rollback, and Close rolls back by itself.
  fInTransaction = false;
}

void TSQLConnection::Rollback() {
  CheckConnected();
  QSqlDatabase db = QSqlDatabase::database(QStr(fQtName), false);
  // Cleared before the attempt, so even a failed rollback counts as the end of the transaction and
  // a new one may be started.
  fInTransaction = false;
  if (!db.rollback()) RaiseSqlError("Unable to roll back", db.lastError());
}

void TSQLConnection::GetTableNames(std::vector<AnsiString>& names) {
  CheckConnected();
  names.clear();
  for (const QString& t : QSqlDatabase::database(QStr(fQtName), false).tables()) names.push_back(AStr(t));
}

AnsiString TSQLConnection::QuoteTable(const AnsiString& name) const {
  CheckConnected();
  QSqlDatabase db = QSqlDatabase::database(QStr(fQtName), false);
  return AStr(db.driver()->escapeIdentifier(QStr(name), QSqlDriver::TableName));
}

AnsiString TSQLConnection::QuoteField(const AnsiString& name) const {
  CheckConnected();
  QSqlDatabase db = QSqlDatabase::database(QStr(fQtName), false);
  // The driver knows its own quoting, so it is asked first; the fallback below applies when it
  // returns the name unchanged.
  AnsiString q = AStr(db.driver()->escapeIdentifier(QStr(name), QSqlDriver::FieldName));
  // A name the driver left bare is quoted in the standard form.
  if (q == name) {
    AnsiString out = "\"";
    // A quote inside the name is doubled, so that it does not end the identifier: a"b becomes
    // "a""b".
    for (char c : name) out += c == '"' ? AnsiString("\"\"") : AnsiString(1, c);
    return out + "\"";
  }
  return q;
}

// ---- TSQLQuery ---------------------------------------------------------------------------
struct TSQLQuery::Impl {
  // Null while the data set is closed, which FetchRows reads as no more rows.
  std::unique_ptr<QSqlQuery> query;
  std::vector<int> columns;       // record column of each field definition
  std::vector<AnsiString> names;  // its name as the database spells it
  // True when the definitions came from the result and not from the user; InternalClose then
  // clears them, so that the next statement can define its own.
  bool defsFromQuery = false;
  // Rows read since the last open or refresh, counted against MaxRows.
  Integer fetched = 0;
  std::vector<Variant> row;       // the row being read
  std::vector<AnsiString> texts;  // its texts, which row refers to
};

TSQLQuery::TSQLQuery(TComponent* AOwner) : TMemDataSet(AOwner), fImpl(std::make_unique<Impl>()) { KeepRecords = false; }

TSQLQuery::~TSQLQuery() {
  // Closing has to happen here: once this destructor has ended, virtual calls no longer reach the
  // overrides of TSQLQuery, InternalClose among them.
  if (Active()) {
    try {
      Close();
    } catch (...) {}
  }
  SetDataSource(nullptr);
  if (fConnection) fConnection->RemoveDataSet(this);
}

void TSQLQuery::SetConnection(TSQLConnection* c) {
  if (c == fConnection) return;
  // The connection can be exchanged only while the query is closed, because an open one holds a
  // QSqlQuery of the old connection.
  CheckInactive();
  if (fConnection) {
    fConnection->RemoveDataSet(this);
    fConnection->RemoveFreeNotification(this);
  }
  fConnection = c;
  if (c) {
    c->AddDataSet(this);
    // Asks for the Notification call that clears fConnection when the connection is freed first.
    c->FreeNotification(this);
  }
}

void TSQLQuery::Notification(TComponent* AComponent, TOperation Operation) {
  TMemDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == fConnection) {
    // Closes while fConnection is still set, so the query's result is released before the pointer
    // goes. Errors are dropped, as the other component is already on its way out.
    if (Active()) {
      try {
        Close();
      } catch (...) {}
    }
    fConnection = nullptr;
  }
  if (AComponent == fDataSource) {
    fParamLink.reset();
    fDataSource = nullptr;
  }
}

void TSQLQuery::SetSQL(const AnsiString& sql) {
  if (Active()) Close();
  fSQL = sql;
  // Parameters of the new text, keeping the values of names that stay.
  TParams fresh;
  std::vector<AnsiString> names;
  fresh.ParseSQL(sql, true, &names);
  // Changing a condition in the text thus keeps what was set before: with :id and :name in the old
  // text and :id and :city in the new, :id keeps its value and :city starts fresh.
  for (Integer i = 0; i < fresh.Count(); ++i)
    if (TParam* old = fParams.FindParam(fresh.Items(i)->Name)) fresh.Items(i)->Assign(old);
  fParams.Assign(&fresh);
}

void TSQLQuery::SetDataSource(TDataSource* ds) {
  if (ds == fDataSource) return;
  // A query fed by its own rows would reopen itself on each change, so a data source that depends
  // on this query is refused before anything is altered.
  if (ds && ds->IsLinkedTo(this)) DatabaseError(SCircularDataLink, this);
  if (fDataSource) fDataSource->RemoveFreeNotification(this);
  fParamLink.reset();
  fDataSource = ds;
  if (ds) {
    ds->FreeNotification(this);
    auto link = std::make_unique<terrova::TMasterDataLink>();
    // A move in the master reopens this query, and InternalOpen then reads the new parameter
    // values. The guard enables the controls again even when Close or Open raises.
    link->OnChange = [this] {
      if (!Active()) return;
      DisableControls();
      auto enable = terrova::TScopeGuard([&] { EnableControls(); });
      Close();
      Open();
    };
    link->SetDataSource(ds);
    fParamLink = std::move(link);
  }
}

void TSQLQuery::BindMasterParams() {
  TDataSet* master = fDataSource ? fDataSource->DataSet() : nullptr;
  // Without an open master the parameters keep the values they have, so ones set by hand still
  // work.
  if (!master || !master->Active()) return;
  for (Integer i = 0; i < fParams.Count(); ++i) {
    TParam* p = fParams.Items(i);
    if (TField* f = master->FindField(p->Name)) {
      // The name is put back after AssignField, so the parameter goes on matching its marker in
      // the SQL text whatever AssignField sets.
      AnsiString name = p->Name;
      p->AssignField(f);
      p->Name = name;
    }
  }
}

void TSQLQuery::Run(QSqlQuery& q, const AnsiString& sql, TParams& params) const {
  if (!fConnection->Run(q, sql, params)) fConnection->RaiseSqlError("SQL error", q.lastError());
}

// The query's rows, read forward. Exact decimals come as text, when fields
// may need them (BCD fields, or fields still to be defined).
std::unique_ptr<QSqlQuery> TSQLQuery::RunSelect() {
  auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(QStr(fConnection->QtConnectionName()), false));
  // This and the precision policy have to be set before the statement runs to affect its result.
  // Forward-only reading spares the driver a second cache, as the rows are kept by TMemDataSet.
  q->setForwardOnly(true);
  bool exact = FieldDefs()->Count() == 0;
  for (Integer i = 0; i < FieldDefs()->Count() && !exact; ++i) exact = FieldDefs()->Items(i)->DataType() == ftBCD;
  q->setNumericalPrecisionPolicy(exact ? QSql::HighPrecision : QSql::LowPrecisionDouble);
  Run(*q, fSQL, fParams);
  return q;
}

void TSQLQuery::InternalOpen() {
  if (!fConnection) DatabaseError("Missing Connection property", this);
  if (Trim(fSQL).empty()) DatabaseError("No SQL statement available", this);
  fConnection->Open();
  // Comes before RunSelect, which binds whatever values fParams holds at that moment.
  BindMasterParams();
  std::unique_ptr<QSqlQuery> q = RunSelect();
  if (!q->isSelect()) DatabaseError("The statement returns no rows", this);
  fImpl->query = std::move(q);
  fImpl->fetched = 0;
  if (FieldDefs()->Count() == 0) {
    InternalInitFieldDefs();
    fImpl->defsFromQuery = true;
  }
  QSqlRecord rec = fImpl->query->record();
  fImpl->columns.clear();
  fImpl->names.clear();
  for (Integer i = 0; i < FieldDefs()->Count(); ++i) {
    // Columns are matched by name, so definitions made by hand may stand in another order than the
    // select list or leave columns out. The index serves FetchRows.
    int c = rec.indexOf(QStr(FieldDefs()->Items(i)->Name()));
    if (c < 0) DatabaseError(Format(SFieldNotFound, FieldDefs()->Items(i)->Name()), this);
    fImpl->columns.push_back(c);
    // The database's spelling is kept because QuotedColumn puts it in quotes, and quoted names are
    // case-sensitive on some servers.
    fImpl->names.push_back(AStr(rec.fieldName(c)));
  }
  TMemDataSet::InternalOpen();
}

void TSQLQuery::InternalInitFieldDefs() {
  FieldDefs()->Clear();
  // Works from the result of a statement that has already run, so fImpl->query must be set before
  // the call, as InternalOpen does.
  QSqlRecord rec = fImpl->query->record();
  for (int i = 0; i < rec.count(); ++i) DefineFromQt(FieldDefs(), rec.field(i));
}

void TSQLQuery::InternalClose() {
  TMemDataSet::InternalClose();
  fImpl->query.reset();
  fImpl->columns.clear();
  fImpl->names.clear();
  // Definitions made by the user survive the close.
  if (fImpl->defsFromQuery) FieldDefs()->Clear();
  fImpl->defsFromQuery = false;
}

void TSQLQuery::InternalRefresh() {
  BindMasterParams();
  // The new select runs before ClearRows, so when it fails the loaded rows and the old result are
  // still there. The column mapping from InternalOpen stays in use, as the SQL text is the same.
  std::unique_ptr<QSqlQuery> q = RunSelect();
  ClearRows();
  fImpl->query = std::move(q);
  fImpl->fetched = 0;
}

// Reads up to 256 rows into the cache. A last batch that is only part full still returns true; the
// call after it finds the query inactive and returns false.
bool TSQLQuery::FetchRows() {
  QSqlQuery* q = fImpl->query.get();
  if (!q || !q->isActive()) return false;
  const Integer batch = 256;
  Integer added = 0;
  Integer ndefs = FieldDefs()->Count();
  // Indexed like the definitions. A definition without a field object keeps nullptr, and its
  // values skip the field checks below.
  std::vector<TField*> fieldOf(size_t(ndefs), nullptr);
  for (TField* f : Fields())
    if (f->FieldKind() == fkData && f->FieldNo() >= 1 && f->FieldNo() <= ndefs) fieldOf[size_t(f->FieldNo() - 1)] = f;
  // Columns whose texts stay texts as they are: strings that a plain string field checks, memos.
  std::vector<bool> keepText(size_t(ndefs), false);
  std::vector<TFieldDef*> defs(static_cast<size_t>(ndefs));
  for (Integer i = 0; i < ndefs; ++i) {
    defs[size_t(i)] = FieldDefs()->Items(i);
    TFieldType t = defs[size_t(i)]->DataType();
    TField* f = fieldOf[size_t(i)];
    keepText[size_t(i)] = t == ftMemo || t == ftFmtMemo ||
                          ((t == ftString || t == ftFixedChar) && (!f || f->ClassType() == TStringField::StaticClass()));
  }
  while (added < batch) {
    if (!q->next()) {
      // next() returns false both at the end and on a failure, so the error is looked at before
      // the end is accepted, and before finish(), which resets it.
      if (q->lastError().isValid()) fConnection->RaiseSqlError("SQL error", q->lastError());
      q->finish();
      break;
    }
    // Tested after a row has been read: with MaxRows at 100, exactly 100 rows pass and the 101st
    // raises. Zero or less means no limit.
    if (MaxRows > 0 && fImpl->fetched >= MaxRows)
      DatabaseError(Format("The query returns more than %d rows", MaxRows), this);
    std::vector<Variant>& values = fImpl->row;
    // Row and texts live in Impl and keep their memory from row to row. Both get their full size
    // before the loop, as values may point into texts and a resize in between could move the
    // strings.
    values.resize(size_t(ndefs));
    fImpl->texts.resize(size_t(ndefs));
    for (Integer i = 0; i < ndefs; ++i) {
      TFieldDef* d = defs[size_t(i)];
      TFieldType t = d->DataType();
      TField* f = fieldOf[size_t(i)];
      QVariant qv = q->value(fImpl->columns[size_t(i)]);
      if (keepText[size_t(i)] && !qv.isNull() && qv.metaType().id() == QMetaType::QString) {
        // Text kept with the rows; longer than its field, the field's error.
        AnsiString& text = fImpl->texts[size_t(i)];
        // Reads the QString inside the QVariant in place, which the type test above makes valid,
        // and so avoids a copy for each text.
        values[size_t(i)] = WithUtf8(*static_cast<const QString*>(qv.constData()), [&](std::string_view s) {
          if (f && (t == ftString || t == ftFixedChar) && f->Size() > 0 && s.size() > size_t(f->Size()))
            return f->Coerce(Variant(s));
          text.assign(s);
          // Refers to the string in texts instead of copying it. The reference has to last until
          // AddFetchedRow below; the next row then overwrites the string.
          return Variant::ByRef(&text);
        });
        continue;
      }
      Variant v = FromQt(qv, t, d->Name());
      // The field's own checks: a value longer than the field, digits beyond it,
      // the range of its kind (other values come as the kind wants them).
      if (f && (t == ftString || t == ftFixedChar || t == ftWideString || t == ftBCD || t == ftSmallint ||
                t == ftWord || t == ftDate || t == ftTime || (t != ftLargeint && VarType(v) == varInt64)))
        v = f->Coerce(v);
      values[size_t(i)] = std::move(v);
    }
    AddFetchedRow(values);
    ++fImpl->fetched;
    ++added;
  }
  return added > 0;
}

// The write hooks build their SQL on TableName, so a query without one is read-only.
bool TSQLQuery::CanModify() const { return TMemDataSet::CanModify() && !TableName.empty(); }

Integer TSQLQuery::ExecSQL() {
  if (!fConnection) DatabaseError("Missing Connection property", this);
  fConnection->Open();
  BindMasterParams();
  QSqlQuery q(QSqlDatabase::database(QStr(fConnection->QtConnectionName()), false));
  Run(q, fSQL, fParams);
  return Integer(q.numRowsAffected());
}

// The fields that find a row again: KeyFields, the table's primary key, or every
// data field that compares exactly.
std::vector<TField*> TSQLQuery::WhereFields() {
  std::vector<TField*> keys;
  AnsiString names = KeyFields;
  if (names.empty()) {
    // Asks the database for the key at each call. A key column that the select leaves out has no
    // field and raises the not-found error below.
    QSqlIndex pk = QSqlDatabase::database(QStr(fConnection->QtConnectionName()), false).primaryIndex(QStr(TableName));
    for (int i = 0; i < pk.count(); ++i) names += (names.empty() ? "" : ";") + AStr(pk.fieldName(i));
  }
  // Splits at semicolons: "ID; Region" gives ID from 0 to 2 and, trimmed, Region from 3 to 10;
  // start then becomes 11 and the loop ends. Empty parts, as after a trailing semicolon, are
  // skipped.
  for (size_t start = 0; start <= names.size() && !names.empty();) {
    size_t semi = names.find(';', start);
    if (semi == AnsiString::npos) semi = names.size();
    AnsiString n = Trim(names.substr(start, semi - start));
    if (!n.empty()) {
      TField* f = FindField(n);
      if (!f) DatabaseError(Format(SFieldNotFound, n), this);
      keys.push_back(f);
    }
    start = semi + 1;
  }
  if (keys.empty())
    for (TField* f : Fields())
      if (f->FieldKind() == fkData && f->DataType() != ftBlob && f->DataType() != ftMemo && f->DataType() != ftFloat &&
          f->DataType() != ftCurrency)
        keys.push_back(f);
  return keys;
}

AnsiString TSQLQuery::WhereClause(const std::vector<TField*>& keys, const std::vector<Variant>& values,
                                  TParams& params) const {
  AnsiString sql;
  for (TField* f : keys) {
    const Variant& v = values[size_t(ColumnOf(f))];
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += QuotedColumn(f);
    // In SQL a comparison with NULL is not true even for NULL, so a null key needs IS NULL and
    // takes no parameter.
    if (v.IsNull() || v.IsEmpty()) {
      sql += " IS NULL";
    } else {
      // The count makes the name unique within the statement, as the SET parameters of an update
      // are in the same list: after v0 and v1 the first key is k2.
      AnsiString p = "k" + std::to_string(params.Count());
      sql += " = :" + p;
      TParam* par = params.CreateParam(f->DataType() == ftAutoInc ? ftInteger : f->DataType(), p);
      par->SetValue(v);
    }
  }
  return sql;
}

AnsiString TSQLQuery::QuotedColumn(const TField* f) const {
  return fConnection->QuoteField(fImpl->names.at(size_t(ColumnOf(f))));
}

void TSQLQuery::CheckAffected(Integer n) {
  // Zero means that no row still has the old key values. Qt's -1, given when the number is
  // unknown, raises nothing.
  if (n == 0) DatabaseError(SRecordChanged, this);
}

void TSQLQuery::WriteInsert(TRow& row) {
  // Loads the remaining rows first, so the select is no longer being read on this connection when
  // the write runs. WriteUpdate and WriteDelete do the same.
  FetchAll();
  TParams params;
  AnsiString cols, vals;
  TField* autoInc = nullptr;
  for (TField* f : Fields()) {
    if (f->FieldKind() != fkData) continue;
    const Variant& v = row.Values[size_t(ColumnOf(f))];
    // A null auto-increment value is left out so that the database assigns the number; one that
    // was set is written like any other column.
    if (f->DataType() == ftAutoInc && (v.IsNull() || v.IsEmpty())) {
      autoInc = f;
      continue;
    }
    AnsiString p = "v" + std::to_string(params.Count());
    cols += (cols.empty() ? "" : ", ") + QuotedColumn(f);
    vals += (vals.empty() ? ":" : ", :") + p;
    params.CreateParam(f->DataType(), p)->SetValue(v);
  }
  // With Id null and Name set, this gives INSERT INTO the table with just the Name column and :v0.
  // When no column is left, as with a lone null Id, an empty list would be invalid, hence DEFAULT
  // VALUES.
  AnsiString sql = "INSERT INTO " + fConnection->QuoteTable(TableName) +
                   (cols.empty() ? AnsiString(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + vals + ")");
  QSqlQuery q(QSqlDatabase::database(QStr(fConnection->QtConnectionName()), false));
  Run(q, sql, params);
  if (autoInc && q.driver()->hasFeature(QSqlDriver::LastInsertId)) {
    QVariant id = q.lastInsertId();
    // Puts the assigned number into the row before it enters the cache, so a later update or
    // delete can find the record by it.
    if (id.isValid() && !id.isNull()) row.Values[size_t(ColumnOf(autoInc))] = Variant(Integer(id.toLongLong()));
  }
}

void TSQLQuery::WriteUpdate(const TRow& before, TRow& after) {
  FetchAll();
  TParams params;
  AnsiString set;
  for (TField* f : Fields()) {
    if (f->FieldKind() != fkData) continue;
    size_t c = size_t(ColumnOf(f));
    const Variant &a = before.Values[c], &b = after.Values[c];
    bool an = a.IsNull() || a.IsEmpty(), bn = b.IsNull() || b.IsEmpty();
    // Skips unchanged columns: both null, or both set and equal. Null against a value differs in
    // the first test, so VarSameValue sees two real values. From (1, "a", Null) to (1, "b", Null)
    // just the second column is set, as :v0, and a key on the first becomes :k1.
    if (an == bn && (an || VarSameValue(a, b))) continue;
    AnsiString p = "v" + std::to_string(params.Count());
    set += (set.empty() ? "" : ", ") + QuotedColumn(f) + " = :" + p;
    params.CreateParam(f->DataType() == ftAutoInc ? ftInteger : f->DataType(), p)->SetValue(b);
  }
  // A post without changes sends nothing, since an UPDATE with an empty SET would be invalid.
  if (set.empty()) return;
  AnsiString sql = "UPDATE " + fConnection->QuoteTable(TableName) + " SET " + set;
  // Uses the values from before the edit, so a row whose key was changed is still found under its
  // old key.
  sql += WhereClause(WhereFields(), before.Values, params);
  QSqlQuery q(QSqlDatabase::database(QStr(fConnection->QtConnectionName()), false));
  Run(q, sql, params);
  CheckAffected(Integer(q.numRowsAffected()));
}

void TSQLQuery::WriteDelete(const TRow& row) {
  FetchAll();
  TParams params;
  AnsiString sql = "DELETE FROM " + fConnection->QuoteTable(TableName);
  sql += WhereClause(WhereFields(), row.Values, params);
  QSqlQuery q(QSqlDatabase::database(QStr(fConnection->QtConnectionName()), false));
  Run(q, sql, params);
  // Raises when the row was already gone; as the hook runs before the cache changes, the record
  // then stays in the cache.
  CheckAffected(Integer(q.numRowsAffected()));
}
