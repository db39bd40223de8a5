// Stand-in for a page whose feature has not landed yet: it names itself and shows the plain values
// it was given. (Which page the root mounted is marked by the root itself; see RouteMark.)

type PlainValue = string | number | boolean | null | undefined;

export function Placeholder({ page, values = {}, children }: { page: string; values?: Record<string, PlainValue>; children?: React.ReactNode }) {
  const data: Record<string, string> = {};
  for (const [name, value] of Object.entries(values)) {
    if (value !== undefined && value !== null) data[`data-${name.toLowerCase()}`] = String(value);
  }
  return (
    <section data-placeholder={page} {...data}>
      {children}
    </section>
  );
}
