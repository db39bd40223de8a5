import { SERVER_ERROR_KEYS } from './serverErrorTable';
import { translate, type TextValues } from './translate';

function normalise(text: string): string {
  return text.trim().replace(/\s+/g, ' ');
}

/** The dictionary key for a sentence of the service, or undefined when the client does not know it. */
export function serverErrorKey(serverText: unknown): string | undefined {
  if (typeof serverText !== 'string' || serverText === '') return undefined;
  return SERVER_ERROR_KEYS.get(normalise(serverText));
}

/** The service's sentence in the user's language when it is a known one, else the fallback. */
export function serverErrorText(serverText: unknown, fallback: string, values?: TextValues): string {
  return translate(serverErrorKey(serverText) ?? fallback, values);
}

/** Reads a failed answer's body; a body that is not a JSON object counts as an empty one. */
export async function errorBody(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export async function responseErrorText(response: Response, fallback: string, values?: TextValues): Promise<string> {
  const body = await errorBody(response);
  return serverErrorText(body.error, fallback, values);
}
