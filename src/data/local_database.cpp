/*
 * Runs SQL on a Firebird database through the client library's functions and hands back the column
 * names and the first row as text. A connection attaches on first use and starts a transaction
 * when a statement needs one; that transaction then runs on until Commit, Rollback or Close. A
 * query keeps a statement's text, its named values and its last result, and passes them to the
 * connection's Execute, which prepares, binds, runs and reads. When a failure shows that the
 * attachment is gone, it is only marked lost, and the next use replaces it with a new one.
 */
#include "data/local_database.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>

#include "data/firebird_api.h"
#include "data/named_parameters.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace rz {
namespace {

using data::FirebirdApi;
using platform::OsError;

// The statement's prepare, describe, execute and fetch calls all have to name the same dialect.
constexpr unsigned short kDialect = 3;
// Text goes to and comes from the server in UTF-8, the launcher's own text; the server converts
// it to and from the character set of each column.
constexpr const char* kConnectionCharacterSet = "UTF8";
// For a text value, the sqlsubtype field of its descriptor entry holds the character set, which is
// where this number goes.
constexpr short kUtf8CharacterSetId = 4;
// Room for any value that is not text when the server writes it as text.
constexpr short kTextRoomForOtherTypes = 64;

// Failures after which the attachment is gone, so that the next use attaches again.
bool AttachmentLost(const ISC_STATUS* status) {
  // The second element of the vector holds the primary error code; the ones after it only add
  // detail.
  switch (status[1]) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_conn_lost:
    case isc_lost_db_connection:
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_bad_db_handle:
      return true;
    default:
      return false;
  }
}

// A vector that starts with 1 and a code of 0 means success, possibly with warnings after it, so
// both elements are looked at.
bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void AddDpbText(std::string& dpb, char item, const std::string& value, const char* what) {
  // The length goes into a single byte, so 255 is the most it can say. The value "UTF8" is stored
  // as the item byte, a byte of 4 and the four characters.
  if (value.size() > 255) throw OsError(std::string("The ") + what + " is too long.");
  dpb.push_back(item);
  dpb.push_back(static_cast<char>(value.size()));
  dpb += value;
}

// The database as the client library is to find it.
std::string ConnectionString(const LocalProfile& profile) {
  const std::string path = platform::NativePath(profile.database);
  // The client library takes a path without a host as a database to open with no server named;
  // with a host the form is "host:path".
  return profile.host.empty() ? path : profile.host + ":" + path;
}

// An XSQLDA with room for count columns or parameters.
class Descriptor {
 public:
  explicit Descriptor(short count) {
    // XSQLDA_LENGTH counts one entry as part of the structure itself, so a count of 0 still gets
    // room for one.
    const short room = count < 1 ? 1 : count;
    // new[] gives memory aligned for any fundamental type, as the XSQLDA with its pointers needs.
    bytes_ = std::make_unique<std::byte[]>(XSQLDA_LENGTH(room));
    Get()->version = SQLDA_VERSION1;
    // sqln is the room offered to the library, while sqld, read by Count, is the number it found.
    // The memory starts zeroed, so Count is 0 before the first describe.
    Get()->sqln = room;
  }
  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(bytes_.get()); }
  short Count() { return Get()->sqld; }
  XSQLVAR& Var(short index) { return Get()->sqlvar[index]; }

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

}  // namespace

// An attached database with the transaction that is running on it, if any. Both handles are
// given back to the library when the object goes.
struct LocalConnection::Attachment {
  explicit Attachment(std::shared_ptr<const FirebirdApi> library) : api(std::move(library)) {}
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() {
    ISC_STATUS_ARRAY status{};
    // The rollback has to come first, because the library refuses to detach a database that still
    // has a transaction running.
    RollbackTransaction();
    if (database != 0) api->detach_database(status, &database);
  }

  void RollbackTransaction() noexcept {
    if (transaction == 0) return;
    ISC_STATUS_ARRAY status{};
    api->rollback_transaction(status, &transaction);
    // Cleared even if the rollback failed, so that the handle is not used again and the next
    // statement starts a new transaction.
    transaction = 0;
  }

  // Raises the failure of the last call; a failure that lost the attachment marks it so.
  [[noreturn]] void Raise(const ISC_STATUS* status) {
    // Only the mark is set here. The attachment itself must stay until the exception has left
    // Execute, because the Statement being unwound still uses it to drop its handle.
    if (AttachmentLost(status)) {
      lost = true;
      throw LocalConnectionLost(api->Message(status));
    }
    throw OsError(api->Message(status));
  }

  void Check(const ISC_STATUS* status) {
    if (Failed(status)) Raise(status);
  }

  isc_tr_handle* Transaction() {
    // Started on demand and then shared by all the statements up to the next commit or rollback.
    if (transaction == 0) {
      // Read committed, the newest committed version of a row, no waiting on locks: a statement
      // that meets a row another transaction holds fails at once instead of hanging the start.
      static const char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_nowait};
      // The transaction existence block of isc_start_multiple, as the library reads it.
      struct TransactionExistenceBlock {
        isc_db_handle* database;
        int tpbLength;
        const char* tpb;
      } teb{&database, static_cast<int>(sizeof kTpb), kTpb};
      ISC_STATUS_ARRAY status{};
      api->start_multiple(status, &transaction, 1, &teb);
      Check(status);
    }
    return &transaction;
  }

  // Holds the library loaded for as long as there are handles to give back through it.
  std::shared_ptr<const FirebirdApi> api;
  isc_db_handle database = 0;
  isc_tr_handle transaction = 0;
  bool lost = false;
};

namespace {

// A prepared statement, dropped when the object goes.
class Statement {
 public:
  Statement(LocalConnection::Attachment& attachment, const std::string& sql)
      : attachment_(attachment), api_(*attachment.api) {
    ISC_STATUS_ARRAY status{};
    api_.dsql_allocate_statement(status, &attachment_.database, &handle_);
    attachment_.Check(status);
    // A length of 0 tells the library to read up to the terminating zero, for texts longer
    // than the length field can say.
    const unsigned short length = sql.size() <= std::numeric_limits<unsigned short>::max()
                                      ? static_cast<unsigned short>(sql.size())
                                      : 0;
    // Preparing already needs a transaction, so this is where one starts if none is running.
    api_.dsql_prepare(status, attachment_.Transaction(), &handle_, length, sql.c_str(), kDialect,
                      nullptr);
    attachment_.Check(status);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    ISC_STATUS_ARRAY status{};
    // DSQL_drop frees the statement together with any cursor still open on it, so a select of
    // which only one row was fetched needs no separate close.
    if (handle_ != 0) api_.dsql_free_statement(status, &handle_, DSQL_drop);
  }

  int Type() {
    const char items[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    ISC_STATUS_ARRAY status{};
    api_.dsql_sql_info(status, &handle_, sizeof items, items, sizeof buffer, buffer);
    attachment_.Check(status);
    // The answer is the item's code in one byte, its length in two and then the value, low byte
    // first. With a length of 4 the type is in bytes 3 to 6. An answer that starts with anything
    // else gives 0, which matches no statement type.
    if (buffer[0] != isc_info_sql_stmt_type) return 0;
    const auto length = static_cast<short>(api_.vax_integer(buffer + 1, 2));
    return static_cast<int>(api_.vax_integer(buffer + 3, length));
  }

  Descriptor Describe(bool parameters) {
    // The number of entries is not known beforehand, so the first try has room for one. If the
    // library then reports 5, a descriptor with room for 5 is made and filled by a second call;
    // with 0 or 1 the first is already complete.
    Descriptor descriptor(1);
    DescribeInto(descriptor, parameters);
    if (descriptor.Count() > 1) {
      descriptor = Descriptor(descriptor.Count());
      DescribeInto(descriptor, parameters);
    }
    return descriptor;
  }

  isc_stmt_handle* Handle() { return &handle_; }

 private:
  void DescribeInto(Descriptor& descriptor, bool parameters) {
    ISC_STATUS_ARRAY status{};
    if (parameters) {
      api_.dsql_describe_bind(status, &handle_, kDialect, descriptor.Get());
    } else {
      api_.dsql_describe(status, &handle_, kDialect, descriptor.Get());
    }
    attachment_.Check(status);
  }

  LocalConnection::Attachment& attachment_;
  const FirebirdApi& api_;
  isc_stmt_handle handle_ = 0;
};

// Output columns, each read as nullable text: the server converts every other type.
class TextColumns {
 public:
  explicit TextColumns(Descriptor& descriptor) : descriptor_(descriptor) {
    const short count = descriptor.Count();
    // Both vectors get their full size before any address is taken, since growing them later would
    // leave the descriptor with pointers to freed memory.
    buffers_.resize(static_cast<size_t>(count));
    indicators_.resize(static_cast<size_t>(count));
    for (short i = 0; i < count; ++i) {
      XSQLVAR& var = descriptor.Var(i);
      // The lowest bit of sqltype only says whether the column may be null, so it is taken off
      // before the type is compared.
      const short type = static_cast<short>(var.sqltype & ~1);
      if (type == SQL_BLOB || type == SQL_ARRAY) {
        // Raised before the statement is executed, so a statement with such a column changes
        // nothing.
        throw OsError("The column " + std::string(var.aliasname, var.aliasname_length) +
                      " cannot be read as text.");
      }
      // A text column keeps the length in bytes that the server described. Other types describe
      // the size of their binary form, which says nothing about their length as text, so they get
      // the fixed room.
      short room = var.sqllen;
      if (type != SQL_TEXT && type != SQL_VARYING) {
        room = kTextRoomForOtherTypes;
        var.sqlsubtype = kUtf8CharacterSetId;
      }
      // The added 1 marks the column as nullable, which makes the server report a null through
      // sqlind.
      var.sqltype = SQL_VARYING + 1;
      var.sqllen = room;
      var.sqlscale = 0;
      // A varying text is preceded by its length in a short. An integer column thus gets 64 bytes
      // of room and 2 for the length, 66 in all.
      buffers_[static_cast<size_t>(i)].assign(static_cast<size_t>(room) + sizeof(short), '\0');
      var.sqldata = buffers_[static_cast<size_t>(i)].data();
      var.sqlind = &indicators_[static_cast<size_t>(i)];
    }
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (short i = 0; i < descriptor_.Count(); ++i) {
      const XSQLVAR& var = descriptor_.Var(i);
      names.emplace_back(var.aliasname, static_cast<size_t>(var.aliasname_length));
    }
    return names;
  }

  std::vector<std::optional<std::string>> Row() {
    std::vector<std::optional<std::string>> row;
    for (short i = 0; i < descriptor_.Count(); ++i) {
      // A negative indicator means null. It is kept as an empty optional, apart from a text of
      // length 0.
      if (indicators_[static_cast<size_t>(i)] < 0) {
        row.emplace_back(std::nullopt);
        continue;
      }
      const std::string& buffer = buffers_[static_cast<size_t>(i)];
      short length = 0;
      // Copied out because the character buffer is not a short object. With a length of 5, the
      // value is the 5 bytes that start at offset 2.
      std::memcpy(&length, buffer.data(), sizeof length);
      row.emplace_back(buffer.substr(sizeof(short), static_cast<size_t>(length)));
    }
    return row;
  }

 private:
  Descriptor& descriptor_;
  std::vector<std::string> buffers_;
  std::vector<short> indicators_;
};

}  // namespace

LocalProfile InitialProfile(const DeploymentSettings& settings) {
  // The empty host makes ConnectionString use the path alone.
  return {"", kServerDatabasePath, settings.localDbUser, settings.localDbPassword};
}

LocalProfile ServerTestProfile(const std::string& typedHost, const DeploymentSettings& settings) {
  // The same database and login as in InitialProfile, but on the typed host; an empty one gives
  // the same profile.
  return {typedHost, kServerDatabasePath, settings.localDbUser, settings.localDbPassword};
}

std::string LocalServerHost(const DeploymentSettings& settings) {
  // The client library takes a port after a slash, so a port of 3051 gives "localhost/3051";
  // without one the library's default port applies.
  return settings.localDbPort.empty() ? "localhost" : "localhost/" + settings.localDbPort;
}

LocalProfile PdvPointingProfile(const DeploymentSettings& settings) {
  return {LocalServerHost(settings), kPdvDatabasePath, settings.localDbUser,
          settings.localDbPassword};
}

LocalProfile ServerConfigurationProfile(const DeploymentSettings& settings) {
  return {LocalServerHost(settings), kServerDatabasePath, settings.localDbUser,
          settings.localDbPassword};
}

// A failed open is not reported here. The profile stays set and the connection closed, so the next
// statement tries to attach again and raises the error then.
void OpenInitialProfile(LocalConnection& fbconn, const DeploymentSettings& settings) noexcept {
  try {
    fbconn.SetProfile(InitialProfile(settings));
    fbconn.Open();
  } catch (const std::exception&) {
  }
}

LocalConnection::LocalConnection() = default;
LocalConnection::LocalConnection(LocalProfile profile) : profile_(std::move(profile)) {}
LocalConnection::~LocalConnection() { Close(); }

void LocalConnection::SetProfile(LocalProfile profile) {
  // Closing rolls back whatever was not committed under the old profile.
  Close();
  profile_ = std::move(profile);
}

void LocalConnection::SwitchProfile(LocalProfile profile) {
  Close();
  profile_ = std::move(profile);
  // If this throws, the new profile is already in place and the old attachment gone; there is no
  // return to the earlier database.
  Open();
}

bool LocalConnection::Connected() const { return attachment_ != nullptr && !attachment_->lost; }

void LocalConnection::Open() {
  if (Connected()) return;
  // Gets rid of an attachment marked lost; when there is none this does nothing.
  Close();
  // The library is loaded by the first open, not at start: at a first start it is fetched
  // later, and a later open finds it.
  if (!api_) api_ = data::LoadFirebirdApi(libraryPolicy_);
  // The parameter block starts with its version byte, followed by the items one after another.
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  AddDpbText(dpb, isc_dpb_user_name, profile_.user, "user name");
  AddDpbText(dpb, isc_dpb_password, profile_.password.Reveal(), "password");
  AddDpbText(dpb, isc_dpb_lc_ctype, kConnectionCharacterSet, "character set");
  const std::string target = ConnectionString(profile_);
  // The attach call takes the path's length as a short, so at most 32767 bytes can be passed.
  if (target.size() > static_cast<size_t>(std::numeric_limits<short>::max())) {
    throw OsError("The database path is too long.");
  }
  auto attachment = std::make_unique<Attachment>(api_);
  ISC_STATUS_ARRAY status{};
  api_->attach_database(status, static_cast<short>(target.size()), target.c_str(),
                        &attachment->database, static_cast<short>(dpb.size()), dpb.data());
  if (Failed(status)) {
    // Nothing was attached, so the handle is cleared to keep the destructor from detaching it.
    attachment->database = 0;
    throw OsError(api_->Message(status));
  }
  // Stored only after success, so a failed open leaves the connection without an attachment.
  attachment_ = std::move(attachment);
}

void LocalConnection::Close() noexcept { attachment_.reset(); }

LocalConnection::Attachment& LocalConnection::Attached() {
  Open();
  return *attachment_;
}

void LocalConnection::Commit() {
  Attachment& attachment = Attached();
  // No statement has started a transaction since the last commit or rollback, so there is nothing
  // to commit.
  if (attachment.transaction == 0) return;
  ISC_STATUS_ARRAY status{};
  api_->commit_transaction(status, &attachment.transaction);
  // On failure this throws before the handle is cleared, so the transaction can still be ended by
  // Rollback.
  attachment.Check(status);
  attachment.transaction = 0;
}

void LocalConnection::Rollback() noexcept {
  // Unlike Commit, this never attaches: without an attachment there is no transaction to undo.
  if (attachment_) attachment_->RollbackTransaction();
}

LocalResult LocalConnection::Execute(const std::string& sql, const Parameters& parameters) {
  Attachment& attachment = Attached();
  // The server knows only unnamed markers, so the names are kept aside in marker order and matched
  // to their values below.
  const data::PositionalStatement positional =
      data::ToPositionalParameters(sql, data::SqlDialect::kFirebird);
  Statement statement(attachment, positional.text);

  // Every parameter as text; the server converts it to the type the statement needs there.
  Descriptor input = statement.Describe(true);
  // Makes sure that each marker has exactly one name before the descriptor is indexed by the
  // position of the name.
  if (input.Count() != static_cast<short>(positional.names.size())) {
    throw OsError("The statement has " + std::to_string(input.Count()) + " parameter markers and " +
                  std::to_string(positional.names.size()) + " named parameters.");
  }
  // One indicator of 0, "not null", for each parameter. An empty value is therefore sent as a text
  // of length 0 and not as a null.
  std::vector<short> notNull(positional.names.size(), 0);
  for (size_t i = 0; i < positional.names.size(); ++i) {
    const std::string* value = nullptr;
    // The search goes through the whole list, so if a name is given twice the last value counts.
    for (const auto& [name, text] : parameters) {
      if (data::SameParameterName(name, positional.names[i])) value = &text;
    }
    if (value == nullptr) throw OsError("The parameter " + positional.names[i] + " has no value.");
    if (value->size() > static_cast<size_t>(std::numeric_limits<short>::max())) {
      throw OsError("The value of the parameter " + positional.names[i] + " is too long.");
    }
    XSQLVAR& var = input.Var(static_cast<short>(i));
    // SQL_TEXT takes its length from sqllen and has no length prefix or terminator, so the value's
    // own bytes can be used directly.
    var.sqltype = SQL_TEXT + 1;
    var.sqlsubtype = kUtf8CharacterSetId;
    var.sqlscale = 0;
    var.sqllen = static_cast<short>(value->size());
    // The descriptor points into the caller's parameters without copying, so they must stay
    // unchanged until the statement has run. The cast is there because sqldata is not const; input
    // values are only read.
    var.sqldata = const_cast<char*>(value->data());
    var.sqlind = &notNull[i];
  }
  XSQLDA* in = positional.names.empty() ? nullptr : input.Get();

  Descriptor output = statement.Describe(false);
  LocalResult result;
  ISC_STATUS_ARRAY status{};
  const int type = statement.Type();
  if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
    // The buffers have to be bound before the fetch, which writes the row straight into them.
    TextColumns columns(output);
    result.columns = columns.Names();
    api_->dsql_execute(status, attachment.Transaction(), statement.Handle(), kDialect, in);
    attachment.Check(status);
    // Only one row is ever fetched. The call returns 0 for a row and 100 at the end of the rows;
    // in that case the result has column names but no first row.
    const ISC_STATUS fetched = api_->dsql_fetch(status, statement.Handle(), kDialect, output.Get());
    if (fetched == 0) {
      result.firstRow = columns.Row();
    } else if (fetched != 100) {
      attachment.Raise(status);
    }
  } else if (output.Count() > 0) {
    // A statement that is not a select yet has output, such as an insert with a returning clause,
    // gives its one row through dsql_execute2, with no cursor to fetch from.
    TextColumns columns(output);
    result.columns = columns.Names();
    api_->dsql_execute2(status, attachment.Transaction(), statement.Handle(), kDialect, in,
                        output.Get());
    attachment.Check(status);
    result.firstRow = columns.Row();
  } else {
    // Statements without output, such as a plain update or a table definition, leave the result
    // empty.
    api_->dsql_execute(status, attachment.Transaction(), statement.Handle(), kDialect, in);
    attachment.Check(status);
  }
  return result;
}

void LocalConnection::ExecuteScriptStatement(const std::string& sql) {
  Attachment& attachment = Attached();
  // The text is prepared as it stands, without the named parameters of Execute, and no result is
  // read. The commit is left to the caller.
  Statement statement(attachment, sql);
  ISC_STATUS_ARRAY status{};
  api_->dsql_execute(status, attachment.Transaction(), statement.Handle(), kDialect, nullptr);
  attachment.Check(status);
}

void LocalQuery::SetSql(std::string sql) {
  sql_ = std::move(sql);
  // Values and rows belong to the earlier statement, so neither is carried over to the new one.
  parameters_.clear();
  result_ = {};
}

void LocalQuery::SetParam(const std::string& name, std::string value) {
  // Setting a name again replaces its value, so the list holds each name once.
  for (auto& [bound, text] : parameters_) {
    if (data::SameParameterName(bound, name)) {
      text = std::move(value);
      return;
    }
  }
  parameters_.emplace_back(name, std::move(value));
}

void LocalQuery::Open() {
  // Cleared first, so that after a failed run the rows of the previous one cannot be read as if
  // they were new.
  result_ = {};
  result_ = connection_.Execute(sql_, parameters_);
}

void LocalQuery::ExecSql() {
  result_ = {};
  // Any output is dropped, so after this call FieldAsString finds no columns and throws.
  connection_.Execute(sql_, parameters_);
}

std::string LocalQuery::FieldAsString(size_t index) const {
  if (index >= result_.columns.size()) {
    throw platform::OsError("The result has no column " + std::to_string(index) + ".");
  }
  // No row and a null both read as an empty text; only a column that does not exist is an error.
  if (!result_.firstRow) return {};
  return (*result_.firstRow)[index].value_or(std::string());
}

std::string LocalQuery::FieldAsString(const std::string& name) const {
  for (size_t i = 0; i < result_.columns.size(); ++i) {
    // Column names are compared by the same rule as parameter names, and of several that match the
    // first is used.
    if (data::SameParameterName(result_.columns[i], name)) return FieldAsString(i);
  }
  throw platform::OsError("The result has no column " + name + ".");
}

}  // namespace rz
