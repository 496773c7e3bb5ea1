/** A nested table of texts; a text is addressed by the dot-joined path of its keys. */
export interface MessageCatalog {
  [key: string]: string | MessageCatalog;
}
