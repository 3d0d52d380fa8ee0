#pragma once

// The vendor's release database as the launcher and the release desk use it: the connection and
// its transactions, the query object with its column reads, what the schema offers the daily
// quota, and the launcher's own statements.
#include "data/release_connection.h"
#include "data/release_query.h"
#include "data/release_schema.h"
#include "data/release_statements.h"
