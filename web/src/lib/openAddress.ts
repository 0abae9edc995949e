import { open_external } from '$lib/api';
import { isPlaceholder } from '$lib/settings';

// Opens an address of the product settings in the system browser or mail program. A placeholder
// address is never opened; a failure is only logged.
export function openAddress(address: string): void {
  if (isPlaceholder(address)) {
    console.warn('not opening a placeholder address:', address);
    return;
  }
  open_external(address).catch((error) => console.warn('open failed:', error));
}
