// Filled in as the IMAP work lands.
