// The envelope an upload of several files is sent in is the message content form itself: one
// writer, so the wire key order is the same wherever a set of files is built.

export * from '../content/envelope';
