// Stand-in until the update dialog lands; it shows nothing while there is no update.
export default function UpdateModal() {
  return null;
}
