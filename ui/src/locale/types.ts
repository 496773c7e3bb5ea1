/** A nested table of texts; a text is addressed by the dot-joined path of its keys. */
export interface MessageCatalog {
  [key: string]: string | MessageCatalog;
}

/** The layout of a catalog with any texts: every locale fills the same keys as the first. */
export type CatalogShape<T> = { [K in keyof T]: T[K] extends string ? string : CatalogShape<T[K]> };

/** The dot-joined paths of every text in a catalog. */
export type KeyPaths<T, P extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${P}${K}` : KeyPaths<T[K], `${P}${K}.`>;
}[keyof T & string];
